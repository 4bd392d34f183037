#pragma once

#include <string>
#include <vector>

namespace talvora::console {

// Readies the process's standard streams for the run: every byte goes out as
// written (no line-end translation), a reader that goes away ends a console
// command quietly, and a terminal shows colour and UTF-8. Whatever is changed
// in a console that outlives the process is restored at exit.
void prepare_standard_streams();

// From now on a reader that goes away costs only the write that failed
// (the servers and the update).
void ignore_gone_readers();

// Whether standard output is a terminal (a console on Windows).
bool stdout_is_terminal();

// The command line's arguments after the program's name, as UTF-8.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// The program's own name as invoked, as UTF-8; empty if unknown.
std::string utf8_program_path(int argc, char** argv);

// Whether "/?" asks for help, as it does of the system's own console tools.
bool slash_question_asks_for_help();

}  // namespace talvora::console
