#include "ui/event_loops.h"

#include <algorithm>

namespace talvora::ui {

EventLoops::EventLoops(std::size_t count) {
  for (std::size_t i = 0; i < std::max<std::size_t>(count, 1); ++i) {
    // A hint of one thread lets the loop skip waking other threads.
    loops_.push_back(std::make_unique<asio::io_context>(1));
  }
}

EventLoops::~EventLoops() {
  for (const auto& loop : loops_) loop->stop();
  for (std::thread& thread : threads_) thread.join();
}

void EventLoops::start() {
  threads_.reserve(loops_.size());
  for (const auto& loop : loops_) {
    threads_.emplace_back([&context = *loop] { context.run(); });
  }
}

std::size_t loops_per_machine() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace talvora::ui
