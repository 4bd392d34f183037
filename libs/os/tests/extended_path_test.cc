// Under Wine: the forms that let the wide file functions reach past MAX_PATH
// on Windows without its long-path switch. Wine has no such limit, so what
// the prefix buys is shown by the names, not by opening files.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "os/extended_path.h"

namespace talvora::os {
namespace {

std::wstring current_folder() {
  std::wstring folder(32768, L'\0');
  folder.resize(::GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
  if (!folder.ends_with(L'\\')) folder += L'\\';
  return folder;
}

TEST(ExtendedPath, NamesTheFileTheSystemWouldOpen) {
  const std::wstring long_name(300, L'x');
  struct Case {
    std::wstring given;
    std::wstring expected;
  };
  const Case cases[] = {
      {L"C:\\a\\b\\..\\c", L"\\\\?\\C:\\a\\c"},
      {L"C:/a/./b", L"\\\\?\\C:\\a\\b"},
      // The system drops trailing dots and spaces; "\\?\" would keep them.
      {L"C:\\a\\name. .", L"\\\\?\\C:\\a\\name"},
      {L"\\\\server\\share\\file", L"\\\\?\\UNC\\server\\share\\file"},
      {L"sub\\file", L"\\\\?\\" + current_folder() + L"sub\\file"},
      {L"sub\\" + long_name, L"\\\\?\\" + current_folder() + L"sub\\" + long_name},
      {L"C:\\" + long_name + L"\\..\\file", L"\\\\?\\C:\\file"},
      // Already extended, or a device: as given.
      {L"\\\\?\\C:\\a\\name.", L"\\\\?\\C:\\a\\name."},
      {L"\\\\.\\pipe\\talvora", L"\\\\.\\pipe\\talvora"},
      {L"", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::filesystem::path(c.given).string());
    EXPECT_EQ(extended_path(c.given), c.expected);
  }
}

}  // namespace
}  // namespace talvora::os
