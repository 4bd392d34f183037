#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace talvora::testing {

// A blocking TCP client on 127.0.0.1 that sees the exact bytes on the wire.
class RawClient {
 public:
  // A `receive_buffer` above 0 sets the socket's receive buffer (in bytes,
  // before connecting), which bounds what the server can send ahead.
  explicit RawClient(std::uint16_t port, int receive_buffer = 0);
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;
  ~RawClient();

  bool connected() const { return fd_ >= 0; }
  // Sends everything; false when the connection refused part of it.
  bool send(std::string_view bytes);
  void close_sending();
  // Closes with a reset instead of a FIN.
  void reset();

  // Everything until the server closes, or until nothing came for
  // `idle_seconds`.
  struct Received {
    std::string bytes;
    bool closed = false;  // ended by the server's FIN, not a reset or a time-out
    int error = 0;        // errno of the read that ended it otherwise
  };
  Received read_to_end(int idle_seconds = 10);
  // The next `size` bytes, or fewer if the connection ends first.
  std::string read_exactly(std::size_t size);

 private:
  int fd_ = -1;
};

// Connects, sends `request` and reads until the server closes.
RawClient::Received round_trip(std::uint16_t port, std::string_view request);

// A port that was free a moment ago.
std::uint16_t probe_free_port();

}  // namespace talvora::testing
