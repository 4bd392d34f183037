#include "ui/head_progress.h"

#include "ui/request_line.h"

namespace talvora::ui {

HeadProgress::HeadProgress(std::size_t limit, Clock::duration pause)
    : limit_(limit), pause_(pause) {}

void HeadProgress::take(std::string_view received) {
  full_ = received.size() >= limit_;
  // Most heads arrive whole and end the bytes received: a blank line at the
  // end is one after the request line, which spares the scan below.
  if (received.ends_with("\n\n") || received.ends_with("\n\r\n")) head_ended_ = true;
  while (!head_ended_ && scanned_ < received.size()) {
    const std::size_t end = received.find('\n', scanned_);
    if (end == std::string_view::npos) {
      scanned_ = received.size();
      break;
    }
    scanned_ = end + 1;
    if (line_start_ != kNone) {
      const std::string_view line = received.substr(line_start_, end - line_start_);
      head_ended_ = line.empty() || line == "\r";
    }
    line_start_ = end + 1;
  }
  // Only a head that must be waited for pays for a look at its request line;
  // one that arrives whole has it parsed once, when it is answered.
  if (!head_ended_ && line_start_ != kNone && !line_checked_) {
    line_checked_ = true;
    unanswerable_ = !parse_request_line(received).has_value();
  }
}

HeadProgress::Clock::time_point HeadProgress::ready_at() const {
  if (closed_ || full_ || head_ended_ || unanswerable_) return Clock::time_point::min();
  if (line_start_ == kNone) return Clock::time_point::max();
  return last_arrival_ + pause_;
}

}  // namespace talvora::ui
