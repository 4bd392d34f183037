// What the Winsock floors of bench/hud_wine.sh share: the response they send
// and their listening socket.
#pragma once

#include <winsock2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

// The bytes of the file at `path`.
inline std::string read_response(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// Starts Winsock and listens on 127.0.0.1:`port` with a backlog of 128, as
// the HUD does; ends the program when that fails.
inline SOCKET listen_on_loopback(const char* port) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) std::exit(1);
  const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(std::atoi(port)));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 128) != 0) {
    std::fprintf(stderr, "cannot listen: %d\n", WSAGetLastError());
    std::exit(1);
  }
  return listener;
}
