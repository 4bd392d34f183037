// The least a Windows HTTP server can do per connection, as a floor for the
// Web HUD under Wine (bench/hud_wine.sh): one thread, blocking calls, accept,
// one recv, one send of a fixed response, closesocket. Nothing is bounded:
// it is only fair to a client that sends one request and reads to the end.
// With `drain` it ends each connection as the HUD does: shutdown(SD_SEND)
// after the send, recv until the client's end, then closesocket.
//
// Usage: hud_floor_blocking.exe PORT RESPONSE_FILE [drain]
// Build: x86_64-w64-mingw32-g++-posix -O2 -static -o hud_floor_blocking.exe
//        hud_floor_blocking.cc -lws2_32

#include <cstdio>
#include <cstring>
#include <string>

#include "hud_floor.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s PORT RESPONSE_FILE [drain]\n", argv[0]);
    return 2;
  }
  const bool drain = argc == 4 && std::strcmp(argv[3], "drain") == 0;
  const std::string response = read_response(argv[2]);
  const SOCKET listener = listen_on_loopback(argv[1]);
  static char request[65536];
  for (;;) {
    const SOCKET s = accept(listener, nullptr, nullptr);
    if (s == INVALID_SOCKET) continue;
    if (recv(s, request, sizeof request, 0) > 0) {
      send(s, response.data(), static_cast<int>(response.size()), 0);
      if (drain) {
        shutdown(s, SD_SEND);
        while (recv(s, request, sizeof request, 0) > 0) {
        }
      }
    }
    closesocket(s);
  }
}
