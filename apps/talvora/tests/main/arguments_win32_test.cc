// Under Wine: the words talvora.exe takes from a raw command line, which
// only a Windows program can write (Wine quotes what the process suites
// pass). The rules are the C runtime's documented ones: quotes group,
// backslashes are literal unless a quote follows them, 2n backslashes and a
// quote give n backslashes and a grouping quote, 2n+1 give n and a literal
// quote; and the words keep every character, whatever the code page.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "text/wide.h"

namespace {

// What talvora.exe writes to its two streams when started with the command
// line `line`.
std::string output_of(std::wstring line) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return "no pipe";
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = INVALID_HANDLE_VALUE;
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  const std::wstring program = talvora::text::wide_of(TALVORA_EXE);
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &process);
  CloseHandle(write_end);
  std::string out;
  if (started) {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0)
      out.append(buffer, got);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(read_end);
  return started ? out : "not started";
}

TEST(WideArguments, FollowTheCRuntimesRules) {
  struct Case {
    std::wstring tail;
    std::string word;
  };
  const Case cases[] = {
      {LR"(a\\b)", R"(a\\b)"},
      {LR"("a b")", "a b"},
      {LR"("a"b)", "ab"},
      {LR"(a\"b)", R"(a"b)"},
      {LR"(a\\\"b)", R"(a\"b)"},
      {LR"(a\\\\"b c")", R"(a\\b c)"},
      {LR"("a\\" )", R"(a\)"},
      {L"Zo\u00eb\u2638\U0001F600", "Zo\xc3\xab\xe2\x98\xb8\xf0\x9f\x98\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(talvora::text::utf8_of(c.tail));
    const std::string output = output_of(L"talvora.exe logs " + c.tail);
    EXPECT_NE(output.find("Error: Pod '" + c.word + "' not found"), std::string::npos) << output;
  }
}

TEST(WideArguments, TheProgramsNameMayHoldSpaces) {
  // A path's backslashes stay in the first word (the help names its file).
  const std::string output = output_of(LR"("C:\Program Files\talvora tool.exe" --bogus)");
  EXPECT_NE(output.find("Usage: talvora tool.exe [COMMAND]"), std::string::npos) << output;
}

}  // namespace
