#pragma once

#include <cstddef>

namespace talvora::mcp {

// What one read of the MCP input gave: `size` bytes, the end, or a failure.
struct InputRead {
  enum class Outcome { Read, Ended, Failed };
  Outcome outcome;
  std::size_t size = 0;
};

// Reads what has arrived into `into`, waiting for at least one byte. A closed
// or missing descriptor reads as the end of the input.
InputRead read_input(int fd, char* into, std::size_t room);

// Whether a read would find input, or the end, without waiting.
bool input_waiting(int fd);

// Waits until a read would find input, or the end. Where the platform cannot
// wait without reading, returns at once and the read waits instead.
void wait_for_input(int fd);

}  // namespace talvora::mcp
