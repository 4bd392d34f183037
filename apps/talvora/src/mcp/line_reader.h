#pragma once

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

namespace talvora::mcp {

// Splits what a file descriptor delivers into lines ending in a line feed.
// Lines have no length limit; the buffer grows geometrically (by realloc, which
// moves large blocks without copying them) and each byte is scanned once, so a
// line costs time linear in its length. Blocks in read(2).
//
// With a spin time, a reader that runs out of input first watches the
// descriptor for up to that long before it sleeps, as long as the previous
// wait for input was short (a few spins at most): a peer in a quick
// request-reply exchange is served without waking a sleeping thread, while
// one that pauses costs at most one spin per pause.
class LineReader {
 public:
  explicit LineReader(int fd, std::chrono::microseconds spin = std::chrono::microseconds::zero());

  // The next line without its line feed, valid until the next call; the last
  // line may lack the line feed. nullopt once the input has ended or failed
  // (a closed or missing descriptor counts as ended).
  std::optional<std::string_view> next_line();

  // Gives back what a long line took once it is no longer needed (the view
  // last returned is invalid afterwards), so that the reply to it is built
  // without it. The bytes already read beyond it are kept, moved to a buffer
  // of their own size; unless they fill much of the buffer, when they are
  // left in place, being most of the next line.
  void release_lines_handed_out();

 private:
  enum class Fill { Read, Ended, Failed };
  // Appends one read's worth.
  Fill fill();
  // Waits until the descriptor is readable (or ended, or failed), spinning
  // first while the peer is quick. Without a spin time read(2) waits instead.
  void await_input();

  struct Free {
    void operator()(char* bytes) const { std::free(bytes); }
  };

  int fd_;
  std::chrono::microseconds spin_;
  bool peer_is_quick_ = true;  // the last wait for input was short
  std::unique_ptr<char, Free> buffer_;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;    // first byte not yet handed out
  std::size_t end_ = 0;      // end of the bytes read
  std::size_t scanned_ = 0;  // bytes after begin_ known to hold no line feed
  bool ended_ = false;
};

}  // namespace talvora::mcp
