#pragma once

#include <string_view>

namespace talvora::updater {

// Whether standard error is a terminal, where a line can be redrawn in place.
bool standard_error_is_terminal();

// Writes the bytes to standard error, retrying interrupted and non-blocking
// writes; failures are not reported (it only ever carries the progress line).
void write_standard_error(std::string_view bytes);

}  // namespace talvora::updater
