#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

namespace talvora::ui {

// How long a head may pause after its request line before it is judged as
// it stands. Browsers and tools send the whole head at once; a relay may
// forward it in pieces, but not with such gaps between them.
inline constexpr std::chrono::milliseconds kHeadPause{500};

// Follows a request's head as its pieces arrive and says when it may be
// judged: at once when its blank line has arrived, the receive buffer is
// full, the peer has closed, or the request line holds fewer than two words
// (no header can change that no answer is due); after `pause` without a byte
// once the request line is complete; never while the request line is still
// awaited, which only the caller's deadline ends. Host and Origin are then
// judged on every header that arrived, not on a first piece.
//
// No I/O and no clock of its own: the caller says when bytes arrived and
// asks at a time of its choosing, so tests and fuzzers can drive the time.
class HeadProgress {
 public:
  using Clock = std::chrono::steady_clock;

  // `limit` is the size of the receive buffer.
  HeadProgress(std::size_t limit, Clock::duration pause);

  // `received` is everything read so far (what the previous call saw and
  // more); `now()` gives the time its newest bytes arrived and is called
  // only when the head has to wait, so a head that arrives whole costs no
  // look at the clock.
  template <typename Now>
  void arrived(std::string_view received, Now&& now) {
    take(received);
    if (!ready_at_once()) last_arrival_ = now();
  }
  // Nothing more will come.
  void peer_closed() { closed_ = true; }

  // When what has arrived is to be judged if nothing more comes:
  // time_point::min() for at once, time_point::max() for not yet.
  Clock::time_point ready_at() const;
  bool ready_at_once() const { return ready_at() == Clock::time_point::min(); }
  bool ready(Clock::time_point now) const { return now >= ready_at(); }

 private:
  static constexpr std::size_t kNone = std::string_view::npos;

  void take(std::string_view received);

  std::size_t limit_;
  Clock::duration pause_;
  // Bytes already searched for line feeds; each byte is searched once.
  std::size_t scanned_ = 0;
  // Where the header line being received starts; kNone until the request
  // line has ended.
  std::size_t line_start_ = kNone;
  bool line_checked_ = false;
  bool unanswerable_ = false;
  bool head_ended_ = false;
  bool full_ = false;
  bool closed_ = false;
  Clock::time_point last_arrival_{};
};

}  // namespace talvora::ui
