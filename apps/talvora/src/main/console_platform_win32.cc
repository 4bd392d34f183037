#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>

#include "main/console_platform.h"

namespace talvora::console {
namespace {

UINT g_previous_output_code_page = 0;

void restore_code_page() {
  if (g_previous_output_code_page != 0) SetConsoleOutputCP(g_previous_output_code_page);
}

// Lets the console render the SGR sequences the views and the banner write.
void enable_virtual_terminal(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return;
  SetConsoleMode(handle, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

std::string to_utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.pop_back();  // the terminating NUL
  return out;
}

// The wide command line, which holds every character whatever the code page.
std::vector<std::string> wide_arguments() {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> out;
  if (words == nullptr) return out;
  for (int i = 0; i < count; ++i) out.push_back(to_utf8(words[i]));
  LocalFree(words);
  return out;
}

}  // namespace

// Windows has no SIGPIPE: a write to a closed pipe fails (ERROR_NO_DATA).
void ignore_broken_pipes() {}

void prepare_standard_streams() {
  // LF stays LF, and MCP lines read from a pipe keep every byte.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  if (stdout_is_terminal()) {
    enable_virtual_terminal(STD_OUTPUT_HANDLE);
    enable_virtual_terminal(STD_ERROR_HANDLE);
    const UINT previous = GetConsoleOutputCP();
    if (previous != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
      g_previous_output_code_page = previous;
      std::atexit(restore_code_page);
    }
  }
}

bool stdout_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  std::vector<std::string> words = wide_arguments();
  if (words.empty()) return {argv + (argc > 0 ? 1 : 0), argv + argc};
  words.erase(words.begin());
  return words;
}

std::string utf8_program_path(int argc, char** argv) {
  std::vector<std::string> words = wide_arguments();
  if (!words.empty()) return words.front();
  return argc > 0 ? argv[0] : "";
}

}  // namespace talvora::console
