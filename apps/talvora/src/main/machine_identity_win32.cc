/*
 * Identifies this machine by the GUID in the registry, or by the computer name when the GUID is
 * missing or empty. Both are read as wide text and returned as UTF-8.
 */
#include <windows.h>

#include <string>

#include "main/machine_identity.h"

namespace talvora::console {
namespace {

std::string to_utf8(const wchar_t* text, int length) {
  if (length <= 0) return {};
  // The first call only measures and the second fills the buffer. With an explicit length no
  // terminator is counted, so the string has exactly the text's bytes.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}

// Set when Windows is installed and kept for the machine's life. Read from
// the 64-bit view of the registry whatever this process is.
std::string machine_guid() {
  wchar_t value[128] = {};
  // Counted in bytes, not characters: 256 less 2 leaves the last wchar_t zero as a terminator.
  DWORD size = sizeof value - sizeof(wchar_t);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid",
                   RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, value, &size) != ERROR_SUCCESS) {
    return {};
  }
  std::wstring guid(value);
  while (!guid.empty() && (guid.back() == L' ' || guid.back() == L'\t')) guid.pop_back();
  return to_utf8(guid.c_str(), static_cast<int>(guid.size()));
}

std::string host_name() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  // Goes in as the buffer size with the terminator and comes back as the name's length without it.
  DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &length)) return {};
  return to_utf8(name, static_cast<int>(length));
}

}  // namespace

std::string read_machine_identity() {
  std::string identity = machine_guid();
  if (identity.empty()) identity = host_name();
  return identity;
}

}  // namespace talvora::console
