#include "ui/hud_connection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <variant>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "ui/head_progress.h"
#include "ui/hud_request.h"
#include "ui/request_end.h"
#include "ui/response_framing.h"

namespace talvora::ui {
namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;
constexpr auto kNoThrow = asio::experimental::as_tuple(asio::use_awaitable);

// Room for the request as it arrives. Most request lines fit in the first
// few hundred bytes, so the buffer starts small and grows once, to the full
// limit, only for a line that does not; a busy server then holds little.
class ReceiveBuffer {
 public:
  char* data() { return bytes_.get(); }
  std::size_t capacity() const { return capacity_; }
  void grow() {
    std::unique_ptr<char[]> larger(new char[kReceiveBufferSize]);
    std::memcpy(larger.get(), bytes_.get(), capacity_);
    bytes_ = std::move(larger);
    capacity_ = kReceiveBufferSize;
  }

 private:
  static constexpr std::size_t kInitialSize = 4096;
  // Not zero-filled: nothing past the bytes received is ever looked at.
  std::unique_ptr<char[]> bytes_{new char[kInitialSize]};
  std::size_t capacity_ = kInitialSize;
};

// Where a connection stands; each phase but the last may have to wait for
// the socket.
enum class Phase { Reading, Writing, Lingering, Done };

// One connection's request and answer, as far as they have got. Works on the
// descriptor with non-blocking calls only and never owns it.
class Exchange {
 public:
  Exchange(int descriptor, std::shared_ptr<const HudContext> context, Clock::duration head_pause)
      : descriptor_(descriptor),
        context_(std::move(context)),
        head_(kReceiveBufferSize, head_pause) {}

  // Does all that needs no waiting. Returns `done`, or the phase whose wait
  // is due: more input (reading, lingering) or room to send (writing).
  Phase advance() {
    for (;;) {
      switch (phase_) {
        case Phase::Reading:
          if (!read_request()) return phase_;
          break;
        case Phase::Writing:
          if (!send_response()) return phase_;
          break;
        case Phase::Lingering:
          discard_input();
          return phase_;
        case Phase::Done:
          return phase_;
      }
    }
  }

  // While reading, when the head is to be judged as it stands if nothing
  // more arrives; time_point::max() when only the phase's deadline applies.
  Clock::time_point wake_at() const {
    return phase_ == Phase::Reading ? head_.ready_at() : Clock::time_point::max();
  }

  // Whether no byte of the request has arrived yet.
  bool silent() const { return received_ == 0; }

 private:
  std::string_view received() { return {buffer_.data(), received_}; }

  // Reads until the head may be judged (see HeadProgress), and then what
  // else is already there, without waiting; then frames the answer. False
  // when it must wait first.
  bool read_request() {
    while (received_ < kReceiveBufferSize) {
      if (received_ == buffer_.capacity()) buffer_.grow();
      const std::size_t room = buffer_.capacity() - received_;
      const ssize_t n = ::recv(descriptor_, buffer_.data() + received_, room, MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return finish();
        drained_ = true;
        if (!head_.ready_at_once() && !head_.ready(Clock::now())) return false;
        break;
      }
      if (n == 0) {
        head_.peer_closed();
        break;
      }
      const auto got = static_cast<std::size_t>(n);
      received_ += got;
      drained_ = got < room;
      head_.arrived(received(), Clock::now);
      // A read that left room to spare took all there was.
      if (drained_ && head_.ready_at_once()) break;
    }
    if (received_ == 0) return finish();
    Answer answer = answer_request(received(), received_ == kReceiveBufferSize, *context_);
    if (auto* json = std::get_if<JsonReply>(&answer)) {
      response_ = json_response(json->status, json->body);
    } else if (auto* bytes = std::get_if<std::string>(&answer)) {
      response_ = std::move(*bytes);
    } else {
      return finish();
    }
    phase_ = Phase::Writing;
    return true;
  }

  // Sends the rest of the response, then either ends or starts to linger.
  // False when it must wait for room first.
  bool send_response() {
    while (sent_ < response_.size()) {
      // The close or half-close that follows pushes out what MSG_MORE holds
      // back, with the FIN in the same segment.
      const ssize_t n = ::send(descriptor_, response_.data() + sent_, response_.size() - sent_,
                               MSG_DONTWAIT | MSG_NOSIGNAL | MSG_MORE);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
        return finish();
      }
      sent_ += static_cast<std::size_t>(n);
    }
    // No input left or to come: closing now cannot make the kernel reset
    // the connection under the response.
    if (drained_ && !request_may_continue(received())) return finish();
    // Otherwise half-close and discard input until the client closes too,
    // for a time the caller bounds.
    if (::shutdown(descriptor_, SHUT_WR) != 0) return finish();
    phase_ = Phase::Lingering;
    return true;
  }

  void discard_input() {
    for (;;) {
      const ssize_t n = ::recv(descriptor_, buffer_.data(), buffer_.capacity(), MSG_DONTWAIT);
      if (n > 0) continue;
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      finish();
      return;
    }
  }

  bool finish() {
    phase_ = Phase::Done;
    return true;
  }

  const int descriptor_;
  const std::shared_ptr<const HudContext> context_;
  Phase phase_ = Phase::Reading;
  ReceiveBuffer buffer_;
  std::size_t received_ = 0;
  HeadProgress head_;
  // The last read left room to spare: nothing more was waiting then.
  bool drained_ = false;
  std::string response_;
  std::size_t sent_ = 0;
};

// The socket and the timer that bounds each wait on it. The task and the
// timer's handler both run on the socket's executor, one at a time, so
// neither locks.
struct Connection {
  explicit Connection(tcp::socket adopted)
      : socket(std::move(adopted)), timer(socket.get_executor()) {}
  tcp::socket socket;
  asio::steady_timer timer;
};

// Cancels whatever the task waits for on the socket once `wake` has come.
// The handler holds no ownership, and acts only if the time it was armed for
// is still the current one: the task re-arms it as the wait changes. A time
// that has already come is armed again, as its handler may have run while
// the task was busy, with no wait to cancel.
void arm_wake(const std::shared_ptr<Connection>& connection, Clock::time_point wake,
              Clock::time_point now) {
  if (connection->timer.expiry() == wake && wake > now) return;
  connection->timer.expires_at(wake);
  connection->timer.async_wait([weak = std::weak_ptr<Connection>(connection)](std::error_code) {
    const std::shared_ptr<Connection> alive = weak.lock();
    if (!alive || alive->timer.expiry() > Clock::now()) return;
    std::error_code ignored;
    alive->socket.cancel(ignored);
  });
}

Clock::duration phase_limit(Phase phase, const HudOptions& options) {
  switch (phase) {
    case Phase::Reading:
      return options.read_timeout;
    case Phase::Writing:
      return options.write_timeout;
    case Phase::Lingering:
    case Phase::Done:
      break;
  }
  return options.linger_time;
}

// How long the kernel held the connection before handing it over. With
// deferred accept, a client that has sent nothing is handed over only once
// the SYN-ACK has been sent again and answered: after the first
// retransmission timeout (1 s), doubled for each later one. Only the head's
// deadline asks, and while the head is awaited nothing else has been sent,
// so the connection's retransmissions are the handshake's. Where the count
// cannot be had (qemu-user answers TCP_INFO with its first four bytes only),
// a connection handed over before its first byte waited at least the first
// timeout.
Clock::duration held_before_accept(int descriptor, bool silent) {
  tcp_info info{};
  socklen_t size = sizeof info;
  if (::getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
      size < offsetof(tcp_info, tcpi_total_retrans) + sizeof info.tcpi_total_retrans) {
    return silent ? std::chrono::seconds(1) : Clock::duration{};
  }
  const unsigned resent = std::min(info.tcpi_total_retrans, 8u);
  return std::chrono::seconds((1u << resent) - 1);
}

// Takes the exchange on from where it had to wait, on the socket that now
// owns the descriptor. The head has `read_timeout` to arrive, counted from
// when the connection `began`, and the answer `write_timeout` to leave,
// counted from the first wait for it; lingering lasts at most `linger_time`.
// Within the read deadline, a head that pauses wakes the task to be judged as
// it stands.
asio::awaitable<void> finish_exchange(std::shared_ptr<Connection> connection,
                                      std::unique_ptr<Exchange> exchange, HudOptions options,
                                      Clock::time_point began) {
  try {
    std::optional<Phase> timed;
    Clock::time_point deadline;
    for (;;) {
      const Phase phase = exchange->advance();
      if (phase == Phase::Done) break;
      const Clock::time_point now = Clock::now();
      if (phase != timed) {
        timed = phase;
        deadline = (phase == Phase::Reading ? began : now) + phase_limit(phase, options);
      }
      if (now >= deadline) break;
      arm_wake(connection, std::min(deadline, exchange->wake_at()), now);
      const auto wait = phase == Phase::Writing ? tcp::socket::wait_write : tcp::socket::wait_read;
      auto [error] = co_await connection->socket.async_wait(wait, kNoThrow);
      // Cancelled by the timer: the next round sees which time has come.
      if (error && error != asio::error::operation_aborted) break;
    }
  } catch (...) {
    // A detached task would drop the exception anyway; the connection just ends.
  }
  std::error_code ignored;
  connection->socket.close(ignored);
  connection->timer.cancel();
}

}  // namespace

void serve_hud_connection(const asio::any_io_executor& loop, os::UniqueFd descriptor,
                          const std::shared_ptr<const HudContext>& context,
                          const HudOptions& options) {
  try {
    auto exchange = std::make_unique<Exchange>(descriptor.get(), context, options.head_pause);
    if (exchange->advance() == Phase::Done) return;
    const Clock::time_point began =
        Clock::now() - held_before_accept(descriptor.get(), exchange->silent());
    // Only a connection that has to wait is registered with the loop.
    tcp::socket socket(loop);
    std::error_code error;
    socket.assign(tcp::v4(), descriptor.get(), error);
    if (error) return;
    descriptor.release();  // the socket closes it from now on
    auto connection = std::make_shared<Connection>(std::move(socket));
    asio::co_spawn(loop,
                   finish_exchange(std::move(connection), std::move(exchange), options, began),
                   asio::detached);
  } catch (...) {
    // Out of memory for this connection: it alone is dropped, and its
    // descriptor closed by whichever owner held it.
  }
}

}  // namespace talvora::ui
