#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvora::mcp {

// Writes the echo of a value read and checked before, straight from the line:
// compact text, numbers in their shortest form, every object's members by
// name in byte order and only the last of equal names. Nothing is written
// that the echo does not keep, and each kept byte is read once to be written.
//
// To order an object, its members' names are found first, stepping over
// their values; `containers` lets it step over large ones at once.
class LineEcho {
 public:
  // Where a container begins and where it ends (after its closing bracket).
  using Span = std::pair<std::size_t, std::size_t>;

  // `containers`: spans of containers in `line`, sorted by where they begin;
  // any may be missing, at the cost of reading it to step over it.
  // `index_block`: positions in one block of a large object's index.
  LineEcho(std::string_view line, const std::vector<Span>& containers, std::string& out,
           std::size_t index_block);

  // Writes the value at `at` (white space may come first); returns where it
  // ends.
  std::size_t value(std::size_t at);

 private:
  std::size_t skip_white_space(std::size_t at) const;
  std::size_t skip_value(std::size_t at) const;  // from its first byte
  std::size_t value_after_name(std::size_t quote) const;
  std::size_t member(std::size_t quote);
  std::size_t object(std::size_t at);
  std::size_t array(std::size_t at);
  std::size_t scalar(std::size_t at);

  std::string_view line_;
  const std::vector<Span>& containers_;
  std::string& out_;
  std::size_t index_block_;
};

}  // namespace talvora::mcp
