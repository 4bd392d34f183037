#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "updater/bytes.h"
#include "updater/http_client.h"

namespace talvora::updater {

// The body of one capped download while it arrives, whichever client
// receives it: held to the cap, sized once for an announced length so that
// it never moves, and followed by an observer.
class BodyBuffer {
 public:
  // `progress` (which may be empty) outlives the buffer.
  BodyBuffer(std::size_t cap, BodyObserver* observe, const HttpClient::Progress& progress)
      : cap_(cap), observe_(observe), progress_(progress) {}
  BodyBuffer(const BodyBuffer&) = delete;
  BodyBuffer& operator=(const BodyBuffer&) = delete;
  // The observer may be reading the body from another thread: it lets go
  // before the body is freed.
  ~BodyBuffer();

  // The final response's headers have ended; `announced` is its
  // Content-Length, negative when it has none. Fails when the length is over
  // the cap or the observer refuses it (nothing of the body is read then), or
  // its storage cannot be had.
  std::optional<FetchFault> expect(std::int64_t announced);
  // Fails, keeping nothing of `part`, when it would take the body over the
  // cap or memory runs out. Reports the progress after each part.
  std::optional<FetchFault> append(std::span<const unsigned char> part);

  std::size_t size() const { return body_.size(); }
  // The whole body, once the observer has taken in every byte.
  Bytes take();

 private:
  std::size_t cap_;
  BodyObserver* observe_;
  const HttpClient::Progress& progress_;
  std::size_t announced_ = 0;  // 0 when no length was announced
  Bytes body_;
  bool sized_ = false;  // reserved for the announced length
};

// Advises the system that `data` is one large buffer filled from start to
// end; only a hint, which a platform may ignore.
void advise_large_buffer(void* data, std::size_t size);

}  // namespace talvora::updater
