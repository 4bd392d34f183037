#include "mcp/line_reader.h"

#include <algorithm>
#include <cstring>

#include "mcp/line_input.h"

namespace talvora::mcp {
namespace {

constexpr std::size_t kReadSize = 64 * 1024;

// A buffer up to this size is kept between lines.
constexpr std::size_t kKeptCapacity = 16 * kReadSize;

// A peer whose pause outlasted the spin a little (a hiccup of its own) is
// still worth spinning for; one that pauses longer than this many spins is
// not.
constexpr int kQuickPeer = 5;

}  // namespace

LineReader::LineReader(int fd, std::chrono::microseconds spin) : fd_(fd), spin_(spin) {}

std::optional<std::string_view> LineReader::next_line() {
  for (;;) {
    char* const data = buffer_.get();
    const char* const from = data + begin_ + scanned_;
    const std::size_t left = end_ - begin_ - scanned_;
    if (const void* feed = left == 0 ? nullptr : std::memchr(from, '\n', left)) {
      const auto at = static_cast<std::size_t>(static_cast<const char*>(feed) - data);
      const std::string_view line(data + begin_, at - begin_);
      begin_ = at + 1;
      scanned_ = 0;
      return line;
    }
    scanned_ = end_ - begin_;
    const Fill filled = ended_ ? Fill::Ended : fill();
    if (filled == Fill::Failed) {
      // Whatever came before the failure is no line.
      ended_ = true;
      begin_ = end_;
      return std::nullopt;
    }
    if (filled == Fill::Ended) {
      ended_ = true;
      if (begin_ == end_) return std::nullopt;
      const std::string_view line(buffer_.get() + begin_, end_ - begin_);
      begin_ = end_;
      scanned_ = 0;
      return line;
    }
  }
}

void LineReader::release_lines_handed_out() {
  const std::size_t left = end_ - begin_;
  if (capacity_ <= kKeptCapacity || left > capacity_ / 4) return;
  // Copying what is left costs at most a quarter of what the lines handed out
  // took to read.
  if (left == 0) {
    buffer_.reset();
    capacity_ = 0;
  } else {
    const std::size_t capacity = left + kReadSize;
    char* fresh = static_cast<char*>(std::malloc(capacity));
    if (fresh == nullptr) return;
    std::memcpy(fresh, buffer_.get() + begin_, left);
    buffer_.reset(fresh);
    capacity_ = capacity;
  }
  begin_ = 0;
  end_ = left;
}

LineReader::Fill LineReader::fill() {
  // Drop the lines already handed out, then make room for one more read.
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == 0 && capacity_ > kKeptCapacity) {
    buffer_.reset();  // give back what one huge line took
    capacity_ = 0;
  }
  if (capacity_ - end_ < kReadSize) {
    const std::size_t capacity = std::max(2 * capacity_, end_ + kReadSize);
    char* grown = static_cast<char*>(std::realloc(buffer_.get(), capacity));
    if (grown == nullptr) return Fill::Failed;
    static_cast<void>(buffer_.release());
    buffer_.reset(grown);
    capacity_ = capacity;
  }
  await_input();
  const InputRead got = read_input(fd_, buffer_.get() + end_, capacity_ - end_);
  switch (got.outcome) {
    case InputRead::Outcome::Read:
      end_ += got.size;
      return Fill::Read;
    case InputRead::Outcome::Ended:
      return Fill::Ended;
    case InputRead::Outcome::Failed:
      break;
  }
  return Fill::Failed;
}

void LineReader::await_input() {
  if (spin_ <= std::chrono::microseconds::zero()) return;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  if (peer_is_quick_) {
    const Clock::time_point until = start + spin_;
    do {
      if (input_waiting(fd_)) return;
    } while (Clock::now() < until);
  }
  // Sleep here rather than in the read, to learn how long the peer took.
  wait_for_input(fd_);
  peer_is_quick_ = Clock::now() - start <= kQuickPeer * spin_;
}

}  // namespace talvora::mcp
