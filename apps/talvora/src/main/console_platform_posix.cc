#include <unistd.h>

#include <csignal>

#include "main/console_platform.h"

namespace talvora::console {

void prepare_standard_streams() {
  // A reader that goes away must not kill the process: the HUD and the MCP
  // server lose only that reply, the console views report the failed write.
  std::signal(SIGPIPE, SIG_IGN);
}

bool stdout_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

// The system hands the bytes over as they are; UTF-8 is the norm.
std::vector<std::string> utf8_arguments(int argc, char** argv) {
  return {argv + (argc > 0 ? 1 : 0), argv + argc};
}

std::string utf8_program_path(int argc, char** argv) { return argc > 0 ? argv[0] : ""; }

}  // namespace talvora::console
