// A readiness-based floor for the Web HUD under Wine (bench/hud_wine.sh):
// what a server that waits with WSAPoll instead of a completion port costs
// per connection when it ends each one as the HUD does. One thread, non-
// blocking sockets; a connection is tried at once when accepted; each gets
// one recv and one send of a fixed response, then shutdown(SD_SEND), recv
// until the client's end, closesocket. Nothing is timed out and a response
// is assumed to leave in one send: only fair to a client that sends one
// request and reads to the end.
//
// Usage: hud_floor_poll.exe PORT RESPONSE_FILE
// Build: x86_64-w64-mingw32-g++-posix -O2 -static -o hud_floor_poll.exe
//        hud_floor_poll.cc -lws2_32

#include <cstdio>
#include <string>
#include <vector>

#include "hud_floor.h"

namespace {

std::string response;
char buffer[65536];

enum class Step { Reading, Draining, Done };

// Takes what the socket has and moves the connection on as far as it goes.
Step advance(SOCKET s, Step step) {
  for (;;) {
    const int n = recv(s, buffer, sizeof buffer, 0);
    if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK) return step;
    if (n <= 0) return Step::Done;
    if (step == Step::Reading) {
      send(s, response.data(), static_cast<int>(response.size()), 0);
      shutdown(s, SD_SEND);
      step = Step::Draining;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PORT RESPONSE_FILE\n", argv[0]);
    return 2;
  }
  response = read_response(argv[2]);
  const SOCKET listener = listen_on_loopback(argv[1]);
  u_long on = 1;
  if (ioctlsocket(listener, FIONBIO, &on) != 0) return 1;
  // The listener first, then each connection with its step.
  std::vector<WSAPOLLFD> waits{{listener, POLLRDNORM, 0}};
  std::vector<Step> steps{Step::Done};
  for (;;) {
    if (WSAPoll(waits.data(), static_cast<ULONG>(waits.size()), -1) <= 0) continue;
    std::size_t kept = 1;
    for (std::size_t i = 1; i < waits.size(); ++i) {
      Step step = steps[i];
      if (waits[i].revents != 0) step = advance(waits[i].fd, step);
      if (step == Step::Done) {
        closesocket(waits[i].fd);
        continue;
      }
      waits[kept] = {waits[i].fd, POLLRDNORM, 0};
      steps[kept++] = step;
    }
    waits.resize(kept);
    steps.resize(kept);
    if (waits[0].revents != 0) {
      // Accepted sockets are non-blocking like the listener.
      for (SOCKET s; (s = accept(listener, nullptr, nullptr)) != INVALID_SOCKET;) {
        const Step step = advance(s, Step::Reading);
        if (step == Step::Done) {
          closesocket(s);
          continue;
        }
        waits.push_back({s, POLLRDNORM, 0});
        steps.push_back(step);
      }
    }
    waits[0].revents = 0;
  }
}
