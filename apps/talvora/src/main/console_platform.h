#pragma once

#include <string>
#include <vector>

namespace talvora::console {

// Readies the process's standard streams for the run: every byte goes out as
// written (no line-end translation), a console command whose reader goes away
// ends quietly, and a terminal shows colour and UTF-8. Whatever is
// changed in a console that outlives the process is restored at exit.
void prepare_standard_streams();

// From here on a reader that goes away fails the write instead of ending the
// process (for the servers and the update).
void ignore_broken_pipes();

// Whether standard output is a terminal (a console on Windows).
bool stdout_is_terminal();

// The command line's arguments after the program's name, as UTF-8.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// The program's own name as invoked, as UTF-8; empty if unknown.
std::string utf8_program_path(int argc, char** argv);

}  // namespace talvora::console
