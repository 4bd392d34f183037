#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "ui/head_progress.h"

namespace talvora::ui {

inline constexpr std::uint16_t kDefaultHudPort = 7878;

// Time limits of the HUD server. The defaults are the product's; tests
// shorten them to stay fast.
struct HudOptions {
  // A client whose request head has neither ended nor paused by then (see
  // head_pause), counted from when it connected, is dropped unanswered, so
  // idle or slow peers cannot pin a task and its buffer.
  std::chrono::steady_clock::duration read_timeout = std::chrono::seconds(10);
  // Once the request line is complete, a head that stops short of its blank
  // line for this long is judged as it stands.
  std::chrono::steady_clock::duration head_pause = kHeadPause;
  // A client that has not taken the whole answer by then is dropped, so
  // that one which never reads cannot pin a task and its buffers either.
  std::chrono::steady_clock::duration write_timeout = std::chrono::seconds(10);
  // After answering, how long to keep discarding what the client still sends,
  // so that the kernel does not reset the connection under the response.
  std::chrono::steady_clock::duration linger_time = std::chrono::seconds(2);
  // Pause after an accept failure that may clear by itself (no descriptors,
  // no memory) before accepting again.
  std::chrono::steady_clock::duration accept_pause = std::chrono::milliseconds(50);
  // Event loops serving connections; 0 means one per logical processor.
  std::size_t event_loops = 0;
};

}  // namespace talvora::ui
