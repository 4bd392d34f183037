#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <linux/filter.h>

namespace talvora::ui {

// The processors this process may run on, in increasing order; empty if the
// system does not say.
std::vector<int> usable_cpus();

// Restricts the calling thread to `cpus`; false if the system refuses.
bool bind_current_thread(const std::vector<int>& cpus);

// A socket filter for a group of listening sockets that share a port: it
// gives a new connection to the socket whose index in the group matches the
// processor that handles the connection's first packet, where socket `i` is
// served by a thread bound to `cpus[i]`. On loopback that processor is the
// client's, so client and server take turns on one processor instead of
// waking each other across two. A processor with no socket of its own leaves
// the choice to the kernel's hash.
std::vector<sock_filter> steering_program(const std::vector<int>& cpus);

// Attaches `program` to the port-sharing group of `listener`, or detaches
// whatever is attached (an empty program). False if the system refuses.
bool set_group_program(int listener, const std::vector<sock_filter>& program);

// When to steer. Steering wins while each loop keeps up with what arrives:
// the client and its loop alternate on one processor. Once connections queue
// up, the loop on the client's processor has to share it with the client
// while the other processors idle, and spreading them by hash does better.
// The signal is how many connections a loop takes per wake-up, averaged over
// a window of wake-ups: one when it keeps up, more when they queue.
class SteeringPolicy {
 public:
  static constexpr std::size_t kWindow = 256;
  // Steering stops above this average, and resumes below kQuiet; the gap
  // keeps a load near either edge from switching back and forth.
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

// Steers the connections of one port-sharing group between its loops, and
// switches to spreading them by hash and back as the load asks. Each loop
// reports its wake-ups from its own thread; the switch itself is one system
// call, made by the loop that sees the need. While steering, loop `i` runs on
// `cpus[i]` only; while spreading, anywhere.
class ConnectionSteering {
 public:
  // `listener` is any socket of the group (kept open through a duplicate of
  // its own); socket `i` of the group is served by loop `i`. Starts
  // steering; if the program cannot be attached, stays with the hash and
  // never tries again.
  ConnectionSteering(int listener, std::vector<int> cpus);
  ConnectionSteering(const ConnectionSteering&) = delete;
  ConnectionSteering& operator=(const ConnectionSteering&) = delete;
  ~ConnectionSteering();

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

  const int listener_;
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
