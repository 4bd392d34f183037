#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <streambuf>

#include "main/console_platform.h"
#include "text/wide.h"

// The C runtime's own parse of the wide command line (msvcrt.dll), the one
// that gives a wide main() its arguments.
namespace {
struct StartupInfo {
  int new_mode;
};
}  // namespace
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment,
                              int expand_wildcards, StartupInfo* info);

namespace talvora::console {
namespace {

UINT g_previous_output_code_page = 0;

void restore_code_page() {
  if (g_previous_output_code_page != 0) SetConsoleOutputCP(g_previous_output_code_page);
}

// Standard output written straight to its handle. Windows has no SIGPIPE, so
// a reader that went away is met here: a console command ends at once and
// quietly, with the status a shell shows for SIGPIPE (128 + 13), as on
// Linux; once readers that go away are to be ignored, the write just fails.
class StdoutBuffer : public std::streambuf {
 public:
  void ignore_gone_readers() { ignore_gone_ = true; }

 protected:
  int_type overflow(int_type c) override {
    if (sync() != 0) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

  int sync() override {
    if (pbase() == nullptr) setp(buffer_, buffer_ + sizeof buffer_);
    const char* at = pbase();
    const char* const end = pptr();
    const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    while (at < end) {
      DWORD wrote = 0;
      if (!WriteFile(handle, at, static_cast<DWORD>(end - at), &wrote, nullptr) || wrote == 0) {
        const DWORD error = GetLastError();
        // A pipe whose reader closed it: ERROR_NO_DATA on Windows,
        // ERROR_PIPE_NOT_CONNECTED under Wine.
        if (!ignore_gone_ && (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE ||
                              error == ERROR_PIPE_NOT_CONNECTED)) {
          restore_code_page();
          ExitProcess(128 + 13);
        }
        setp(buffer_, buffer_ + sizeof buffer_);
        return -1;
      }
      at += wrote;
    }
    setp(buffer_, buffer_ + sizeof buffer_);
    return 0;
  }

 private:
  char buffer_[4096];
  bool ignore_gone_ = false;
};

// Never destroyed: std::cout is flushed after every other static object.
StdoutBuffer& stdout_buffer() {
  static StdoutBuffer* const buffer = new StdoutBuffer;
  return *buffer;
}

// Lets the console render the SGR sequences the views and the banner write.
void enable_virtual_terminal(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return;
  SetConsoleMode(handle, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

// The wide command line, which holds every character whatever the code
// page, split by the same C runtime and the same rules as argv: the words
// are argv's, only not narrowed to the ANSI code page. Not SHELL32's
// CommandLineToArgvW, whose DLL costs a console command more to load than
// its whole view takes (bench/README.md).
const std::vector<std::string>& wide_arguments() {
  static const std::vector<std::string> arguments = [] {
    int count = 0;
    wchar_t** words = nullptr;
    wchar_t** environment = nullptr;
    StartupInfo info{0};
    std::vector<std::string> out;
    if (__wgetmainargs(&count, &words, &environment, 0, &info) < 0 || words == nullptr) return out;
    for (int i = 0; i < count; ++i) out.push_back(text::utf8_of(words[i]));
    return out;
  }();
  return arguments;
}

}  // namespace

void prepare_standard_streams() {
  // LF stays LF, and MCP lines read from a pipe keep every byte.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::cout.rdbuf(&stdout_buffer());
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

void ignore_gone_readers() { stdout_buffer().ignore_gone_readers(); }

bool stdout_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  const std::vector<std::string>& words = wide_arguments();
  if (words.empty()) return {argv + (argc > 0 ? 1 : 0), argv + argc};
  return {words.begin() + 1, words.end()};
}

std::string utf8_program_path(int argc, char** argv) {
  const std::vector<std::string>& words = wide_arguments();
  if (!words.empty()) return words.front();
  return argc > 0 ? argv[0] : "";
}

bool slash_question_asks_for_help() { return true; }

}  // namespace talvora::console
