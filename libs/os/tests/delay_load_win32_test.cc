// Under Wine: the delay-loaded system DLLs come from the system folder, and a
// file of the same name in the current folder or beside the program is
// never even opened.

#include <windows.h>
// After windows.h.
#include <delayimp.h>
#include <gtest/gtest.h>

#include <cwctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os/system_library.h"

namespace talvora::os {
namespace {

namespace fs = std::filesystem;

std::wstring lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

fs::path module_path(HMODULE module) {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  return fs::path(std::wstring(path, length));
}

fs::path system_folder() {
  wchar_t path[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(path, MAX_PATH);
  return fs::path(std::wstring(path, length));
}

TEST(DelayLoad, TheLinkedHookIsThisProgramsOwn) {
  // mingw-w64's own definition is null, and its helper would then search
  // the program's folder and the current one.
  ASSERT_NE(__pfnDliNotifyHook2, nullptr);
  DelayLoadInfo info{};
  info.cb = sizeof info;
  info.szDll = "bcrypt.dll";
  EXPECT_EQ(__pfnDliNotifyHook2(dliNoteStartProcessing, &info), nullptr);
  const auto module = reinterpret_cast<HMODULE>(__pfnDliNotifyHook2(dliNotePreLoadLibrary, &info));
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module, GetModuleHandleW(L"bcrypt.dll"));
}

TEST(DelayLoad, SystemLibrariesComeFromTheSystemFolder) {
  for (const char* name :
       {"ws2_32.dll", "mswsock.dll", "bcrypt.dll", "winhttp.dll", "advapi32.dll", "user32.dll"}) {
    SCOPED_TRACE(name);
    HMODULE module = load_system_library(name);
    ASSERT_NE(module, nullptr) << GetLastError();
    EXPECT_EQ(lower(module_path(module).parent_path().wstring()), lower(system_folder().wstring()));
  }
}

// A file planted where LoadLibraryA would look first. Not a DLL at all: the
// error tells whether a search opened it.
class PlantedLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    folder_ =
        fs::temp_directory_path() / ("talvora-delay-load-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(folder_);
    previous_ = fs::current_path();
    fs::current_path(folder_);
    for (const fs::path& where : {folder_, fs::path(program).parent_path()}) {
      std::ofstream(where / kName) << "not a library";
      planted_.push_back(where / kName);
    }
  }
  void TearDown() override {
    fs::current_path(previous_);
    std::error_code ignored;
    for (const fs::path& file : planted_) fs::remove(file, ignored);
    fs::remove_all(folder_, ignored);
  }

  static constexpr const char* kName = "talvora-planted.dll";
  fs::path folder_;
  fs::path previous_;
  std::vector<fs::path> planted_;
};

TEST_F(PlantedLibrary, IsNeverOpened) {
  // The search that the hook replaces finds the file and tries to load it.
  ASSERT_EQ(LoadLibraryA(kName), nullptr);
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));

  EXPECT_EQ(load_system_library(kName), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

}  // namespace
}  // namespace talvora::os
