#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace talvora {

// Splits what a file descriptor delivers into lines ending in a line feed.
// Lines have no length limit; the buffer grows geometrically and each byte is
// scanned once, so a line costs time linear in its length. Blocks in read(2).
class LineReader {
 public:
  explicit LineReader(int fd);

  // The next line without its line feed, valid until the next call; the last
  // line may lack the line feed. nullopt once the input has ended or failed
  // (a closed or missing descriptor counts as ended).
  std::optional<std::string_view> next_line();

 private:
  // Appends one read's worth; false at end of input or on a failure.
  bool fill();

  int fd_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;    // first byte not yet handed out
  std::size_t end_ = 0;      // end of the bytes read
  std::size_t scanned_ = 0;  // bytes after begin_ known to hold no line feed
  bool ended_ = false;
};

}  // namespace talvora
