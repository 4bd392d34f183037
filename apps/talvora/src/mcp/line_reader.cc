#include "mcp/line_reader.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace talvora {
namespace {

constexpr std::size_t kReadSize = 64 * 1024;

}  // namespace

LineReader::LineReader(int fd) : fd_(fd) {}

std::optional<std::string_view> LineReader::next_line() {
  for (;;) {
    const char* const from = buffer_.data() + begin_ + scanned_;
    const std::size_t left = end_ - begin_ - scanned_;
    if (const void* feed = left == 0 ? nullptr : std::memchr(from, '\n', left)) {
      const auto at = static_cast<std::size_t>(static_cast<const char*>(feed) - buffer_.data());
      const std::string_view line(buffer_.data() + begin_, at - begin_);
      begin_ = at + 1;
      scanned_ = 0;
      return line;
    }
    scanned_ = end_ - begin_;
    if (ended_ || !fill()) {
      ended_ = true;
      if (begin_ == end_) return std::nullopt;
      const std::string_view line(buffer_.data() + begin_, end_ - begin_);
      begin_ = end_;
      scanned_ = 0;
      return line;
    }
  }
}

bool LineReader::fill() {
  // Drop the lines already handed out, then make room for one more read.
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == 0 && buffer_.size() > 16 * kReadSize) {
    buffer_ = std::vector<char>();  // give back what one huge line took
  }
  if (buffer_.size() - end_ < kReadSize) {
    buffer_.resize(std::max(2 * buffer_.size(), end_ + kReadSize));
  }
  for (;;) {
    const ssize_t got = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (got > 0) {
      end_ += static_cast<std::size_t>(got);
      return true;
    }
    if (got == 0) return false;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A descriptor left non-blocking by whoever started us: wait for data.
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return false;
      continue;
    }
    return false;
  }
}

}  // namespace talvora
