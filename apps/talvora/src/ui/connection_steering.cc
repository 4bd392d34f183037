/*
 * Directs new connections of a port-sharing socket group to the loop on the processor that
 * received them, through a small packet filter in the kernel. Each loop reports its wake-ups; a
 * policy averages them per loop and may ask to drop the filter or attach it again. That mode is
 * shared by the whole group, and each loop adjusts its own thread binding to it when it next
 * reports.
 */
#include "ui/connection_steering.h"

#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <limits>

namespace talvora::ui {
namespace {

sock_filter statement(int code, std::int64_t k) {
  return {static_cast<__u16>(code), 0, 0, static_cast<__u32>(k)};
}

// On a match the next instruction runs; otherwise `skip` instructions are passed over.
sock_filter jump_unless_equal(std::int64_t k, __u8 skip) {
  return {static_cast<__u16>(BPF_JMP | BPF_JEQ | BPF_K), 0, skip, static_cast<__u32>(k)};
}

}  // namespace

std::vector<int> usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(static_cast<std::size_t>(cpu), &set)) cpus.push_back(cpu);
  }
  return cpus;
}

bool bind_current_thread(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (const int cpu : cpus) {
    if (cpu < 0 || cpu >= CPU_SETSIZE) return false;
    CPU_SET(static_cast<std::size_t>(cpu), &set);
  }
  return !cpus.empty() && ::pthread_setaffinity_np(::pthread_self(), sizeof set, &set) == 0;
}

std::vector<sock_filter> steering_program(const std::vector<int>& cpus) {
  std::vector<sock_filter> program;
  // A classic filter holds at most BPF_MAXINSNS instructions, two per socket.
  if (cpus.empty() || cpus.size() > (BPF_MAXINSNS - 2) / 2) return program;
  // For cpus {4, 6} the program reads: load the processor number; if 4, return 0; if 6, return 1;
  // else return the maximum. That is 2 * 2 + 2 = 6 instructions.
  program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, SKF_AD_OFF + SKF_AD_CPU));
  for (std::size_t i = 0; i < cpus.size(); ++i) {
    program.push_back(jump_unless_equal(cpus[i], 1));
    program.push_back(statement(BPF_RET | BPF_K, static_cast<std::int64_t>(i)));
  }
  // An index past the group's end makes the kernel choose by hash.
  program.push_back(statement(BPF_RET | BPF_K, std::numeric_limits<__u32>::max()));
  return program;
}

bool set_group_program(int listener, const std::vector<sock_filter>& program) {
  if (program.empty()) {
    const int unused = 0;
    return ::setsockopt(listener, SOL_SOCKET, SO_DETACH_REUSEPORT_BPF, &unused, sizeof unused) == 0;
  }
  sock_fprog attached{static_cast<unsigned short>(program.size()),
                      const_cast<sock_filter*>(program.data())};
  return ::setsockopt(listener, SOL_SOCKET, SO_ATTACH_REUSEPORT_CBPF, &attached, sizeof attached) ==
         0;
}

SteeringPolicy::Change SteeringPolicy::record(std::size_t accepted, bool steering) {
  ++wakeups_;
  accepted_ += accepted;
  // The average is judged only on a full window of 256: 410 connections give about 1.602 and stop
  // steering, 294 give about 1.148 and resume it. The gap between the limits keeps the mode from
  // flipping back and forth.
  if (wakeups_ < kWindow) return Change::None;
  const double average = static_cast<double>(accepted_) / static_cast<double>(wakeups_);
  wakeups_ = 0;
  accepted_ = 0;
  if (steering && average > kCrowded) return Change::Spread;
  if (!steering && average < kQuiet) return Change::Steer;
  return Change::None;
}

// The later initializers read the member cpus_, since the parameter has been moved from; this
// relies on cpus_ being declared before program_ and loops_.
ConnectionSteering::ConnectionSteering(int listener, std::vector<int> cpus)
    : listener_(::dup(listener)),
      cpus_(std::move(cpus)),
      all_cpus_(usable_cpus()),
      program_(steering_program(cpus_)),
      loops_(new LoopState[cpus_.size()]) {
  usable_ = listener_ && !program_.empty() && set_group_program(listener_.get(), program_);
  steering_.store(usable_, std::memory_order_relaxed);
}

void ConnectionSteering::place(std::size_t loop) {
  LoopState& state = loops_[loop];
  const bool bind = steering();
  // An unset `bound` equals neither true nor false, so the first call always goes on to place the
  // thread.
  if (state.bound == bind) return;
  // Placement only matters for speed: a loop that cannot move still serves.
  bind_current_thread(bind ? std::vector<int>{cpus_[loop]} : all_cpus_);
  state.bound = bind;
}

void ConnectionSteering::record_wakeup(std::size_t loop, std::size_t accepted) {
  if (!usable_ || loop >= cpus_.size()) return;
  place(loop);
  // Empty wake-ups stay out of the window, so its average is never below 1.
  if (accepted == 0) return;
  const SteeringPolicy::Change change = loops_[loop].policy.record(accepted, steering());
  if (change == SteeringPolicy::Change::None) return;
  const bool steer = change == SteeringPolicy::Change::Steer;
  {
    // The mode was read without the lock, so it is checked again here. The flag changes only after
    // the kernel has accepted the switch.
    const std::lock_guard<std::mutex> lock(switching_);
    if (steering() == steer) return;  // another loop got there first
    if (!set_group_program(listener_.get(), steer ? program_ : std::vector<sock_filter>{})) return;
    steering_.store(steer, std::memory_order_relaxed);
  }
  // Moves this loop at once; the others follow at their own next wake-up.
  place(loop);
}

}  // namespace talvora::ui
