// The least a completion-port server can do per connection, as a second
// floor for the Web HUD under Wine (bench/hud_wine.sh): what the port itself
// costs beside hud_floor_blocking.cc. One thread and one port; a fixed number
// of AcceptEx calls waiting on the listener; each connection gets one
// overlapped WSARecv and one WSASend of a fixed response, then either
//   close: closesocket at once (as the blocking floor), or
//   drain: shutdown(SD_SEND), overlapped WSARecv until the client's end,
//          closesocket (how the HUD ends a connection).
// Nothing is timed out: only fair to a client that sends one request and
// reads to the end.
//
// Usage: hud_floor_iocp.exe PORT RESPONSE_FILE close|drain
// Build: x86_64-w64-mingw32-g++-posix -O2 -static -o hud_floor_iocp.exe
//        hud_floor_iocp.cc -lws2_32 -lmswsock

#include <winsock2.h>
// After winsock2.h.
#include <mswsock.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hud_floor.h"

namespace {

constexpr int kAccepts = 32;

enum class Step { Accepting, Receiving, Sending, Draining };

struct Connection {
  OVERLAPPED overlapped{};
  Step step = Step::Accepting;
  SOCKET socket = INVALID_SOCKET;
  char addresses[2 * (sizeof(sockaddr_in) + 16)];
  char buffer[4096];
};

SOCKET listener = INVALID_SOCKET;
HANDLE port = nullptr;
std::string response;
bool drain = false;

void post_accept(Connection& c) {
  std::memset(&c.overlapped, 0, sizeof c.overlapped);
  c.step = Step::Accepting;
  c.socket = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  DWORD ignored = 0;
  if (!AcceptEx(listener, c.socket, c.addresses, 0, sizeof(sockaddr_in) + 16,
                sizeof(sockaddr_in) + 16, &ignored, &c.overlapped) &&
      WSAGetLastError() != ERROR_IO_PENDING) {
    std::fprintf(stderr, "AcceptEx: %d\n", WSAGetLastError());
    std::exit(1);
  }
}

// Ends the connection and puts the slot back to accepting.
void recycle(Connection& c) {
  closesocket(c.socket);
  post_accept(c);
}

void post_receive(Connection& c, Step step) {
  std::memset(&c.overlapped, 0, sizeof c.overlapped);
  c.step = step;
  WSABUF buffer{sizeof c.buffer, c.buffer};
  DWORD flags = 0;
  if (WSARecv(c.socket, &buffer, 1, nullptr, &flags, &c.overlapped, nullptr) != 0 &&
      WSAGetLastError() != WSA_IO_PENDING) {
    recycle(c);
  }
}

void on_completion(Connection& c, bool ok, DWORD bytes) {
  switch (c.step) {
    case Step::Accepting:
      if (!ok) return recycle(c);
      setsockopt(c.socket, SOL_SOCKET, SO_UPDATE_ACCEPT_CONTEXT,
                 reinterpret_cast<const char*>(&listener), sizeof listener);
      CreateIoCompletionPort(reinterpret_cast<HANDLE>(c.socket), port, 0, 0);
      return post_receive(c, Step::Receiving);
    case Step::Receiving: {
      if (!ok || bytes == 0) return recycle(c);
      std::memset(&c.overlapped, 0, sizeof c.overlapped);
      c.step = Step::Sending;
      WSABUF buffer{static_cast<ULONG>(response.size()), response.data()};
      if (WSASend(c.socket, &buffer, 1, nullptr, 0, &c.overlapped, nullptr) != 0 &&
          WSAGetLastError() != WSA_IO_PENDING) {
        recycle(c);
      }
      return;
    }
    case Step::Sending:
      if (!ok || !drain) return recycle(c);
      shutdown(c.socket, SD_SEND);
      return post_receive(c, Step::Draining);
    case Step::Draining:
      if (!ok || bytes == 0) return recycle(c);
      return post_receive(c, Step::Draining);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s PORT RESPONSE_FILE close|drain\n", argv[0]);
    return 2;
  }
  response = read_response(argv[2]);
  drain = std::strcmp(argv[3], "drain") == 0;
  listener = listen_on_loopback(argv[1]);
  port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
  CreateIoCompletionPort(reinterpret_cast<HANDLE>(listener), port, 0, 0);
  static Connection connections[kAccepts];
  for (Connection& c : connections) post_accept(c);
  for (;;) {
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* overlapped = nullptr;
    const BOOL ok = GetQueuedCompletionStatus(port, &bytes, &key, &overlapped, INFINITE);
    if (overlapped == nullptr) continue;
    on_completion(*reinterpret_cast<Connection*>(overlapped), ok != FALSE, bytes);
  }
}
