#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <linux/filter.h>

#include "os/unique_fd.h"

namespace talvora::ui {

// The processors this process may run on, in increasing order; empty if the
// system does not say.
std::vector<int> usable_cpus();

// Restricts the calling thread to `cpus`; false if the system refuses.
bool bind_current_thread(const std::vector<int>& cpus);

// A filter for a port-sharing group of listening sockets that gives a new
// connection to socket `i` when its first packet is handled on `cpus[i]`, and
// leaves any other to the kernel's hash. Empty when `cpus` is empty or too
// long for one filter.
std::vector<sock_filter> steering_program(const std::vector<int>& cpus);

// Attaches `program` to the port-sharing group of `listener`, or detaches
// whatever is attached (an empty program). False if the system refuses.
bool set_group_program(int listener, const std::vector<sock_filter>& program);

// When to steer, judged on the connections one loop takes per wake-up,
// averaged over a window of wake-ups: steering stops above kCrowded and
// resumes below kQuiet.
class SteeringPolicy {
 public:
  static constexpr std::size_t kWindow = 256;
  static constexpr double kCrowded = 1.6;
  static constexpr double kQuiet = 1.15;

  enum class Change { None, Steer, Spread };

  // One wake-up of one loop that took `accepted` connections, with
  // `steering` the mode in force. Returns the change the window calls for
  // once full, then starts a new window.
  Change record(std::size_t accepted, bool steering);

 private:
  std::size_t wakeups_ = 0;
  std::size_t accepted_ = 0;
};

// Steers the connections of one port-sharing group to the loop on the
// client's processor, and switches to spreading them by hash and back as the
// load asks. While steering, loop `i` runs on `cpus[i]` only.
class ConnectionSteering {
 public:
  // `listener` is any socket of the group; a duplicate of it is kept. Socket
  // `i` of the group is served by loop `i`. If the filter cannot be
  // attached, the hash stays in force for good.
  ConnectionSteering(int listener, std::vector<int> cpus);
  ConnectionSteering(const ConnectionSteering&) = delete;
  ConnectionSteering& operator=(const ConnectionSteering&) = delete;

  // From loop `loop`'s thread only: at its start, and after each wake-up
  // with the connections it took.
  void record_wakeup(std::size_t loop, std::size_t accepted);

  bool steering() const { return steering_.load(std::memory_order_relaxed); }

 private:
  // One per loop, on a cache line of its own: only its loop touches it.
  struct alignas(64) LoopState {
    SteeringPolicy policy;
    // Whether the loop runs on its own processor only; unset until placed.
    std::optional<bool> bound;
  };

  void place(std::size_t loop);

  const os::UniqueFd listener_;
  const std::vector<int> cpus_;
  const std::vector<int> all_cpus_;
  const std::vector<sock_filter> program_;
  bool usable_ = false;
  // Held across a switch, so that two loops switching at once cannot leave
  // the flag saying one thing and the kernel doing another.
  std::mutex switching_;
  std::atomic<bool> steering_{false};
  std::unique_ptr<LoopState[]> loops_;
};

}  // namespace talvora::ui
