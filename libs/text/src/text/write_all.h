#pragma once

#include <string_view>

namespace talvora::text {

// Writes every byte to the descriptor, retrying after interruptions and
// waiting for room when it is non-blocking. False once a write fails or
// writes nothing.
bool write_all(int fd, std::string_view bytes);

}  // namespace talvora::text
