// The least a Windows HTTP server can do per connection, as a floor for the
// Web HUD under Wine (bench/hud_wine.sh): one thread, blocking calls, accept,
// one recv, one send of a fixed response, closesocket. Nothing is bounded
// and nothing is drained: it is only fair to a client that sends one request
// and reads to the end.
//
// Usage: hud_floor_blocking.exe PORT RESPONSE_FILE
// Build: x86_64-w64-mingw32-g++-posix -O2 -static -o hud_floor_blocking.exe
//        hud_floor_blocking.cc -lws2_32

#include <winsock2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PORT RESPONSE_FILE\n", argv[0]);
    return 2;
  }
  std::ifstream file(argv[2], std::ios::binary);
  const std::string response{std::istreambuf_iterator<char>(file), {}};
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 1;
  const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(std::atoi(argv[1])));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 128) != 0) {
    std::fprintf(stderr, "cannot listen: %d\n", WSAGetLastError());
    return 1;
  }
  static char request[65536];
  for (;;) {
    const SOCKET s = accept(listener, nullptr, nullptr);
    if (s == INVALID_SOCKET) continue;
    if (recv(s, request, sizeof request, 0) > 0) {
      send(s, response.data(), static_cast<int>(response.size()), 0);
    }
    closesocket(s);
  }
}
