#include "updater/update_files.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "os/extended_path.h"
#include "text/wide.h"
#include "updater/win32_files.h"

namespace talvora::updater {
namespace {

namespace fs = std::filesystem;

// Writes all of `bytes` and flushes them to disk.
std::error_code write_and_flush(HANDLE file, std::span<const unsigned char> bytes) {
  while (!bytes.empty()) {
    const auto part = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 64u << 20));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), part, &written, nullptr) || written == 0) {
      return last_windows_error();
    }
    bytes = bytes.subspan(written);
  }
  if (!::FlushFileBuffers(file)) return last_windows_error();
  return {};
}

// A new file, created exclusively: CREATE_NEW fails on any entry of that
// name, a link or junction included, so none is ever followed.
HANDLE create_new(const fs::path& path) {
  return ::CreateFileW(os::extended_path(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::error_code close_after(HANDLE file, std::error_code error) {
  if (!::CloseHandle(file) && !error) error = last_windows_error();
  return error;
}

}  // namespace

Result<fs::path> running_executable_path() {
  // Paths may be far longer than MAX_PATH; the call truncates silently, so
  // it is repeated with room to spare until the whole path fits.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return Error{windows_error_text(::GetLastError())};
    if (length < path.size()) {
      path.resize(length);
      return fs::path(path);
    }
    if (path.size() >= 32768) return Error{"the executable's path is too long"};
    path.resize(path.size() * 2);
  }
}

std::string path_text(const fs::path& path) { return text::utf8_of(path.native()); }

long current_process_id() { return static_cast<long>(::GetCurrentProcessId()); }

// Replacing another file is one step, on disk when the call returns. The
// running executable may be renamed, but not replaced or deleted.
std::error_code rename_path(const fs::path& from, const fs::path& to) {
  if (!::MoveFileExW(os::extended_path(from).c_str(), os::extended_path(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return last_windows_error();
  }
  return {};
}

std::error_code link_path(const fs::path& from, const fs::path& to) {
  if (!::CreateHardLinkW(os::extended_path(to).c_str(), os::extended_path(from).c_str(), nullptr)) {
    return last_windows_error();
  }
  return {};
}

std::error_code copy_path(const fs::path& from, const fs::path& to) {
  const HANDLE source = ::CreateFileW(os::extended_path(from).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (source == INVALID_HANDLE_VALUE) return last_windows_error();
  const HANDLE target = create_new(to);
  if (target == INVALID_HANDLE_VALUE) return close_after(source, last_windows_error());
  std::error_code error;
  std::vector<unsigned char> buffer(1 << 20);
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(source, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      error = last_windows_error();
      break;
    }
    if (got == 0) break;
    DWORD written = 0;
    if (!::WriteFile(target, buffer.data(), got, &written, nullptr) || written != got) {
      error = last_windows_error();
      break;
    }
  }
  if (!error && !::FlushFileBuffers(target)) error = last_windows_error();
  error = close_after(target, error);
  return close_after(source, error);
}

// A file or a link to one is deleted; a link to a folder or a junction is
// removed as a folder, never its target's contents.
std::error_code remove_path(const fs::path& path) {
  const std::wstring name = os::extended_path(path);
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
    return windows_error(error);
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    if (!::RemoveDirectoryW(name.c_str())) return last_windows_error();
    return {};
  }
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    ::SetFileAttributesW(name.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  }
  if (!::DeleteFileW(name.c_str())) return last_windows_error();
  return {};
}

// The new file takes the folder's permissions, as every new file there
// does: Windows has no mode bits to copy.
std::error_code write_new_file(const fs::path& path, std::span<const unsigned char> bytes,
                               const fs::path&) {
  const HANDLE file = create_new(path);
  if (file == INVALID_HANDLE_VALUE) return last_windows_error();
  return close_after(file, write_and_flush(file, bytes));
}

// The renames were made with MOVEFILE_WRITE_THROUGH.
void sync_folder(const fs::path&) {}

std::vector<fs::path> update_temporaries_in(const fs::path& folder) {
  std::vector<fs::path> found;
  WIN32_FIND_DATAW entry;
  const HANDLE search =
      ::FindFirstFileExW(os::extended_path(folder / L".update_*.tmp").c_str(), FindExInfoBasic,
                         &entry, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return found;
  do {
    // The pattern also matches short 8.3 names: the long one decides.
    if (is_update_temporary_name(text::utf8_of(entry.cFileName))) {
      found.push_back(folder / entry.cFileName);
    }
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
  return found;
}

}  // namespace talvora::updater
