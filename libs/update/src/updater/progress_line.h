#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace talvora::updater {

// The download's progress as one line on a terminal, redrawn in place at
// most five times a second: bytes so far, the announced total, the rate and
// the time left. Erased before the update writes its next line.
class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;
  using Draw = std::function<void(std::string_view)>;

  // `draw` writes to the terminal; a line without one shows nothing.
  explicit ProgressLine(Draw draw, Clock::time_point started = Clock::now());
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine() { erase(); }

  // The bytes received so far and the announced length (0 when unknown).
  void update(std::size_t received, std::size_t announced, Clock::time_point now = Clock::now());
  void erase();

 private:
  Draw draw_;
  Clock::time_point started_;
  Clock::time_point drawn_at_{};
  bool shown_ = false;
};

// The line's text, without the terminal's controls.
std::string progress_text(std::size_t received, std::size_t announced, double seconds);

}  // namespace talvora::updater
