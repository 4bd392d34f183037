// A small HTTP load generator for bench/hud.sh: every request on a new
// connection that connects, sends, reads until the server closes and closes.
// Latency runs from the start of connect to the last byte, so servers that
// close after the response and servers that announce "Connection: close" are
// timed alike.
//
// Usage: hud_load PORT PATH CONCURRENCY SECONDS
// Prints: requests=N errors=N rps=X p50_us=X p99_us=X

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One of the concurrent connections. The slot is reused for request after request, and `fd` is -1
// exactly while no connection is open, which is how main counts what is left at the end.
struct Slot {
  int fd = -1;
  Clock::time_point started;
  std::size_t sent = 0;
  std::size_t received = 0;
  bool status_ok = false;
  // The first 12 bytes of the response, the length of "HTTP/1.1 200", gathered across reads
  // because the status line may arrive in pieces.
  char head[12] = {};
};

struct Load {
  int epoll = -1;
  sockaddr_in server{};
  std::string request;
  std::vector<Slot> slots;
  std::vector<std::uint32_t> latencies_us;
  std::size_t errors = 0;
  bool stopping = false;
};

// Resets the slot and starts a non-blocking connect. On false nothing is left open, so the callers
// count an error and try again.
bool open_connection(Load& load, std::size_t index) {
  Slot& slot = load.slots[index];
  slot = Slot{};
  // Taken before the socket is created, so the latency includes socket setup and the handshake.
  slot.started = Clock::now();
  slot.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  if (slot.fd < 0) return false;
  const int one = 1;
  ::setsockopt(slot.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(slot.fd, reinterpret_cast<const sockaddr*>(&load.server), sizeof load.server) !=
          0 &&
      errno != EINPROGRESS) {
    ::close(slot.fd);
    slot.fd = -1;
    return false;
  }
  epoll_event event{};
  // A socket becomes writable when its connect has succeeded or failed, so the same event covers
  // both the handshake and the sending.
  event.events = EPOLLOUT;
  event.data.u64 = index;
  ::epoll_ctl(load.epoll, EPOLL_CTL_ADD, slot.fd, &event);
  return true;
}

// Records a latency only for a response that ended with a clean close and had status 200;
// everything else counts as an error. Closing the descriptor also takes it out of the epoll set.
// The slot is then refilled at once unless the run is stopping.
void finish(Load& load, std::size_t index, bool ok) {
  Slot& slot = load.slots[index];
  ::close(slot.fd);
  slot.fd = -1;
  if (ok && slot.status_ok) {
    const auto us =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - slot.started);
    load.latencies_us.push_back(static_cast<std::uint32_t>(us.count()));
  } else {
    ++load.errors;
  }
  if (!load.stopping) {
    while (!open_connection(load, index)) ++load.errors;
  }
}

void on_event(Load& load, std::size_t index, std::uint32_t events) {
  // finish may already have put a new connection into this slot, so each call to it is followed by
  // a return.
  Slot& slot = load.slots[index];
  if (slot.sent < load.request.size()) {
    // The result of the non-blocking connect is kept in SO_ERROR and has to be read before the
    // first send.
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(slot.fd, SOL_SOCKET, SO_ERROR, &error, &size);
    if (error != 0 || (events & EPOLLERR)) return finish(load, index, false);
    const ssize_t n = ::send(slot.fd, load.request.data() + slot.sent,
                             load.request.size() - slot.sent, MSG_NOSIGNAL);
    if (n < 0) return finish(load, index, false);
    slot.sent += static_cast<std::size_t>(n);
    // Waiting for writability any longer would wake the loop constantly, since an idle socket is
    // nearly always writable.
    if (slot.sent == load.request.size()) {
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.u64 = index;
      ::epoll_ctl(load.epoll, EPOLL_CTL_MOD, slot.fd, &event);
    }
    return;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::recv(slot.fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      // Room left in `head`. With 5 bytes received and 20 more read, it is 7: those go to offset 5
      // and the other 13 are only counted. Once 12 or more have been received it is 0 and nothing
      // is copied.
      const std::size_t head_left = sizeof slot.head - std::min(slot.received, sizeof slot.head);
      std::memcpy(slot.head + (sizeof slot.head - head_left), buffer,
                  std::min(head_left, static_cast<std::size_t>(n)));
      slot.received += static_cast<std::size_t>(n);
      if (slot.received >= sizeof slot.head) {
        slot.status_ok = std::memcmp(slot.head, "HTTP/1.1 200", sizeof slot.head) == 0;
      }
      continue;
    }
    if (n == 0) return finish(load, index, true);
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    return finish(load, index, false);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s PORT PATH CONCURRENCY SECONDS\n", argv[0]);
    return 2;
  }
  Load load;
  load.server.sin_family = AF_INET;
  load.server.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[1])));
  load.server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  load.request = std::string("GET ") + argv[2] + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const std::size_t concurrency = static_cast<std::size_t>(std::atoi(argv[3]));
  const double seconds = std::atof(argv[4]);
  load.slots.resize(concurrency);
  load.latencies_us.reserve(1 << 20);
  load.epoll = ::epoll_create1(0);

  const Clock::time_point begin = Clock::now();
  const Clock::time_point end =
      begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  for (std::size_t i = 0; i < concurrency; ++i) {
    while (!open_connection(load, i)) ++load.errors;
  }
  // A slot has at most one registered socket, so one wait can return no more than `concurrency`
  // events.
  std::vector<epoll_event> events(concurrency);
  std::size_t open = concurrency;
  while (open > 0) {
    // The one-second limit lets the deadline be noticed even when no socket has an event.
    const int n = ::epoll_wait(load.epoll, events.data(), static_cast<int>(events.size()), 1000);
    for (int i = 0; i < n; ++i) on_event(load, events[i].data.u64, events[i].events);
    if (!load.stopping && Clock::now() >= end) load.stopping = true;
    // Past the deadline no connection is replaced, but those in flight run to their end and are
    // counted, so `elapsed` covers them too.
    if (load.stopping) {
      open = static_cast<std::size_t>(std::count_if(load.slots.begin(), load.slots.end(),
                                                    [](const Slot& s) { return s.fd >= 0; }));
    }
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();

  std::vector<std::uint32_t>& l = load.latencies_us;
  std::sort(l.begin(), l.end());
  // Takes the sorted sample at index q times the size: with 200 samples p99 is index 198. The
  // clamp keeps the index inside the vector, and an empty run reports 0.
  const auto at = [&](double q) {
    return l.empty() ? 0u : l[std::min(l.size() - 1, static_cast<std::size_t>(q * l.size()))];
  };
  std::printf("requests=%zu errors=%zu rps=%.0f p50_us=%u p99_us=%u\n", l.size(), load.errors,
              l.size() / elapsed, at(0.50), at(0.99));
  return 0;
}
