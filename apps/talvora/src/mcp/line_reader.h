#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

namespace talvora {

// Splits what a file descriptor delivers into lines ending in a line feed.
// Lines have no length limit; the buffer grows geometrically (by realloc, which
// moves large blocks without copying them) and each byte is scanned once, so a
// line costs time linear in its length. Blocks in read(2).
class LineReader {
 public:
  explicit LineReader(int fd);

  // The next line without its line feed, valid until the next call; the last
  // line may lack the line feed. nullopt once the input has ended or failed
  // (a closed or missing descriptor counts as ended).
  std::optional<std::string_view> next_line();

 private:
  enum class Fill { read, ended, failed };
  // Appends one read's worth.
  Fill fill();

  struct Free {
    void operator()(char* bytes) const { std::free(bytes); }
  };

  int fd_;
  std::unique_ptr<char, Free> buffer_;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;    // first byte not yet handed out
  std::size_t end_ = 0;      // end of the bytes read
  std::size_t scanned_ = 0;  // bytes after begin_ known to hold no line feed
  bool ended_ = false;
};

}  // namespace talvora
