#pragma once

#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>

namespace talvora::ui {

// Single-threaded event loops, each run by a thread of its own. Work put on a
// loop stays on that thread, so a connection served there needs no strand and
// none of its handlers is handed to another thread.
class EventLoops {
 public:
  // `count` loops, at least one; none runs before start().
  explicit EventLoops(std::size_t count);
  EventLoops(const EventLoops&) = delete;
  EventLoops& operator=(const EventLoops&) = delete;
  // Stops every loop and joins its thread; work still queued is destroyed.
  ~EventLoops();

  std::size_t size() const { return loops_.size(); }
  asio::io_context& loop(std::size_t index) { return *loops_[index]; }

  // Runs each loop on a new thread until it is stopped. Throws
  // std::system_error when a thread cannot be made; the loops already
  // running keep running until destruction.
  void start();

 private:
  std::vector<std::unique_ptr<asio::io_context>> loops_;
  std::vector<std::thread> threads_;
};

// One loop per logical processor: as many as can run at once.
std::size_t loops_per_machine();

}  // namespace talvora::ui
