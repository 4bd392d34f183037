#include "updater/update_files.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "os/extended_path.h"
#include "text/wide.h"
#include "updater/win32_files.h"

namespace talvora::updater {
namespace {

namespace fs = std::filesystem;

// Writes all of `bytes`, ends the file there (space reserved beyond them
// goes) and flushes it to disk.
std::error_code write_and_flush(HANDLE file, std::span<const unsigned char> bytes) {
  while (!bytes.empty()) {
    const auto part = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 64u << 20));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), part, &written, nullptr) || written == 0) {
      return last_windows_error();
    }
    bytes = bytes.subspan(written);
  }
  if (!::SetEndOfFile(file)) return last_windows_error();
  if (!::FlushFileBuffers(file)) return last_windows_error();
  return {};
}

// A new file, created exclusively: CREATE_NEW fails on any entry of that
// name, a link or junction included, so none is ever followed.
HANDLE create_new(const fs::path& path, DWORD access = GENERIC_WRITE, DWORD sharing = 0) {
  return ::CreateFileW(os::extended_path(path).c_str(), access, sharing, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::error_code close_after(HANDLE file, std::error_code error) {
  if (!::CloseHandle(file) && !error) error = last_windows_error();
  return error;
}

// Opened itself, never followed where Windows can help it, and shared in
// every way, so that it takes nothing away from whoever holds the file.
HANDLE open_entry(const fs::path& path, DWORD access) {
  return ::CreateFileW(os::extended_path(path).c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                       nullptr);
}

bool is_gone(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

std::error_code set_disposition(HANDLE entry, bool deleted) {
  FILE_DISPOSITION_INFO disposition{static_cast<BOOLEAN>(deleted)};
  if (!::SetFileInformationByHandle(entry, FileDispositionInfo, &disposition, sizeof disposition)) {
    return last_windows_error();
  }
  return {};
}

std::error_code clear_read_only(HANDLE entry, DWORD attributes) {
  if (!(attributes & FILE_ATTRIBUTE_READONLY)) return {};
  FILE_BASIC_INFO basic{};  // times left at zero stay as they are
  basic.FileAttributes = attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!::SetFileInformationByHandle(entry, FileBasicInfo, &basic, sizeof basic)) {
    return last_windows_error();
  }
  return {};
}

// Runs `step` on the entry at `path` with its attributes; a name that is
// gone is no error.
template <typename Step>
std::error_code with_entry(const fs::path& path, DWORD access, Step step) {
  const HANDLE entry = open_entry(path, access | FILE_READ_ATTRIBUTES);
  if (entry == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return is_gone(error) ? std::error_code() : windows_error(error);
  }
  FILE_ATTRIBUTE_TAG_INFO tag{};
  std::error_code error;
  if (!::GetFileInformationByHandleEx(entry, FileAttributeTagInfo, &tag, sizeof tag)) {
    error = last_windows_error();
  } else {
    error = step(entry, tag.FileAttributes);
  }
  return close_after(entry, error);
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
std::error_code read_file_start(const fs::path& path, std::size_t size,
                                std::vector<unsigned char>& bytes) {
  const HANDLE file = ::CreateFileW(os::extended_path(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return last_windows_error();
  bytes.resize(size);
  std::size_t filled = 0;
  std::error_code error;
  while (filled < size) {
    DWORD got = 0;
    if (!::ReadFile(file, bytes.data() + filled, static_cast<DWORD>(size - filled), &got,
                    nullptr)) {
      error = last_windows_error();
      break;
    }
    if (got == 0) break;
    filled += got;
  }
  ::CloseHandle(file);
  bytes.resize(filled);
  return error;
}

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

NewFile::NewFile(NewFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

NewFile::~NewFile() {
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

// Others may read the file and delete its name while it is open: a delete
// (an interruption's, a failure's) marks it, and it goes when the handle
// closes, at the latest when the process ends.
std::error_code create_new_file(const fs::path& path, NewFile& file) {
  const HANDLE created = create_new(path, GENERIC_WRITE | FILE_READ_ATTRIBUTES | DELETE,
                                    FILE_SHARE_READ | FILE_SHARE_DELETE);
  if (created == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // A folder of that name gives "access denied": whatever is there is in the way.
    if (::GetFileAttributesW(os::extended_path(path).c_str()) != INVALID_FILE_ATTRIBUTES) {
      return windows_error(ERROR_FILE_EXISTS);
    }
    return windows_error(error);
  }
  file = NewFile();
  file.handle_ = reinterpret_cast<std::intptr_t>(created);
  return {};
}

// The new file takes the folder's permissions, as every new file there
// does: Windows has no mode bits to copy.
std::error_code NewFile::finish(std::span<const unsigned char> bytes, const fs::path&) {
  if (handle_ == -1) return windows_error(ERROR_INVALID_HANDLE);
  const auto file = reinterpret_cast<HANDLE>(std::exchange(handle_, -1));
  return close_after(file, write_and_flush(file, bytes));
}

// Windows reserves the clusters (NTFS refuses a size that does not fit with
// ERROR_DISK_FULL). Where the file system does not take the allocation size
// (Wine implements none: "Call not implemented"; network redirectors may
// refuse it) or keeps less than was asked, the free space that the folder
// offers this user (quotas included) decides instead.
std::error_code reserve_space(NewFile& file, std::uint64_t size, const fs::path& folder) {
  if (file.handle_ == -1) return windows_error(ERROR_INVALID_HANDLE);
  if (size > static_cast<std::uint64_t>(INT64_MAX)) return windows_error(ERROR_DISK_FULL);
  const auto handle = reinterpret_cast<HANDLE>(file.handle_);
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
  if (::SetFileInformationByHandle(handle, FileAllocationInfo, &allocation, sizeof allocation)) {
    FILE_STANDARD_INFO standard{};
    if (::GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) &&
        static_cast<std::uint64_t>(standard.AllocationSize.QuadPart) >= size) {
      return {};
    }
  } else if (const std::error_code refused = last_windows_error(); is_out_of_space(refused)) {
    return refused;
  }
  ULARGE_INTEGER available{};
  const std::wstring root = os::extended_path(folder) + L"\\";
  if (!::GetDiskFreeSpaceExW(root.c_str(), &available, nullptr, nullptr)) return {};
  if (available.QuadPart < size) return windows_error(ERROR_DISK_FULL);
  return {};
}

bool is_out_of_space(const std::error_code& error) {
  constexpr DWORD kDiskQuotaExceeded = 1295;  // ERROR_DISK_QUOTA_EXCEEDED, not in mingw's headers
  return is_windows_error(error, {ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL, kDiskQuotaExceeded});
}

bool is_name_taken(const std::error_code& error) {
  return is_windows_error(error, {ERROR_FILE_EXISTS, ERROR_ALREADY_EXISTS});
}

// Windows refuses to replace a folder, a file that another program holds
// without letting it be deleted, and the file of a running program: the
// last shows only when the file is marked for deletion, which is undone at
// once. A read-only file is no obstacle: the swap clears the attribute.
std::error_code probe_replaceable(const fs::path& path) {
  return with_entry(path, DELETE, [](HANDLE entry, DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return windows_error(kIsAFolder);
    if (attributes & FILE_ATTRIBUTE_READONLY) return std::error_code();
    if (const std::error_code error = set_disposition(entry, true)) return error;
    return set_disposition(entry, false);
  });
}

bool same_file(const fs::path& a, const fs::path& b) {
  BY_HANDLE_FILE_INFORMATION info[2]{};
  const fs::path* paths[] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    const HANDLE entry = open_entry(*paths[i], FILE_READ_ATTRIBUTES);
    if (entry == INVALID_HANDLE_VALUE) return false;
    const BOOL read = ::GetFileInformationByHandle(entry, &info[i]);
    ::CloseHandle(entry);
    if (!read) return false;
  }
  return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
         info[0].nFileIndexHigh == info[1].nFileIndexHigh &&
         info[0].nFileIndexLow == info[1].nFileIndexLow;
}

std::error_code clear_read_only_attribute(const fs::path& path) {
  return with_entry(path, FILE_WRITE_ATTRIBUTES, [&](HANDLE entry, DWORD attributes) {
    if (const std::error_code error = check_in_folder(entry, attributes, path.parent_path())) {
      return error;
    }
    return clear_read_only(entry, attributes);
  });
}

// Deleted through a handle on the name itself. Windows opens a link or a
// junction itself there and deletes just it; Wine follows a Unix link even
// then, so a name whose file lies in another folder is left alone.
std::error_code remove_path(const fs::path& path) {
  return with_entry(path, DELETE | FILE_WRITE_ATTRIBUTES, [&](HANDLE entry, DWORD attributes) {
    if (const std::error_code error = check_in_folder(entry, attributes, path.parent_path())) {
      return error;
    }
    if (const std::error_code error = clear_read_only(entry, attributes)) return error;
    return set_disposition(entry, true);
  });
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
