#include <unistd.h>

#include <csignal>

#include "main/console_platform.h"

namespace talvora::console {

void prepare_standard_streams() {
  // A console command whose reader goes away ends silently by SIGPIPE, as the
  // standard tools do (status 141 in a shell); set explicitly because an
  // ignored SIGPIPE is inherited.
  std::signal(SIGPIPE, SIG_DFL);
}

void ignore_gone_readers() { std::signal(SIGPIPE, SIG_IGN); }

bool stdout_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

// The system hands the bytes over as they are; UTF-8 is the norm.
std::vector<std::string> utf8_arguments(int argc, char** argv) {
  return {argv + (argc > 0 ? 1 : 0), argv + argc};
}

std::string utf8_program_path(int argc, char** argv) { return argc > 0 ? argv[0] : ""; }

// No tool here reads it so, and it names a path.
bool slash_question_asks_for_help() { return false; }

}  // namespace talvora::console
