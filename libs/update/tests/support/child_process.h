#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace talvora::updater::testing {

// How a child process ended and what it wrote.
struct Finished {
  int status = -1;  // the exit status, or -1 when a signal ended it
  int signal = 0;   // the signal that ended it, if one did
  std::string out;
  std::string err;
};

// Runs `args` (the program first) to its end, with both streams captured.
Finished run_process(const std::vector<std::string>& args);

// Starts `args` with its output thrown away, or its standard error written to
// `err` when given; -1 when it cannot start.
pid_t start_process(const std::vector<std::string>& args, int err = -1);

// Waits for a started child; the streams of the result are empty.
Finished wait_for(pid_t child);

}  // namespace talvora::updater::testing
