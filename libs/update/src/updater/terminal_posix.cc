/*
 * Ties the progress line's terminal check and output to the POSIX standard error descriptor.
 */
#include <unistd.h>

#include "text/write_all.h"
#include "updater/terminal.h"

namespace talvora::updater {

bool standard_error_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

void write_standard_error(std::string_view bytes) { text::write_all(STDERR_FILENO, bytes); }

}  // namespace talvora::updater
