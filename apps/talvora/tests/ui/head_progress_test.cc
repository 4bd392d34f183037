// When a request's head, arriving in pieces, is judged, and on which bytes.

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/head_progress.h"
#include "ui/hud_connection.h"

namespace talvora::ui {
namespace {

using Clock = HeadProgress::Clock;
using std::chrono::milliseconds;

struct Piece {
  int at_ms;
  std::string bytes;
};

struct Judged {
  std::string received;
  int at_ms = -1;  // -1: never, the caller's deadline would drop it
  bool operator==(const Judged&) const = default;
};

void PrintTo(const Judged& judged, std::ostream* out) {
  *out << ::testing::PrintToString(judged.received) << " at " << judged.at_ms << " ms";
}

// Plays the pieces against a HeadProgress on a made-up clock, as the
// connection does: a piece that comes after the head was ready is not read.
// With `one_byte_reads`, each piece is taken one byte at a time.
Judged play(const std::vector<Piece>& pieces, bool then_close, bool one_byte_reads) {
  const Clock::time_point start{};
  HeadProgress head(kReceiveBufferSize, kHeadPause);
  std::string received;
  const auto judged_at = [&](Clock::time_point when) {
    return Judged{received, static_cast<int>((when - start) / milliseconds(1))};
  };
  for (const Piece& piece : pieces) {
    const Clock::time_point now = start + milliseconds(piece.at_ms);
    if (head.ready(now)) return judged_at(std::max(head.ready_at(), start));
    for (std::size_t at = 0; at < piece.bytes.size();) {
      const std::size_t size = one_byte_reads ? 1 : piece.bytes.size();
      received += piece.bytes.substr(at, size);
      at += size;
      head.arrived(received, [now] { return now; });
    }
    if (head.ready(now)) return judged_at(now);
  }
  if (then_close) head.peer_closed();
  if (head.ready_at() == Clock::time_point::max()) return Judged{received, -1};
  const Clock::time_point last = start + milliseconds(pieces.empty() ? 0 : pieces.back().at_ms);
  return judged_at(std::max(head.ready_at(), last));
}

TEST(HeadProgress, JudgesTheWholeHeadUnlessItPausesAfterTheRequestLine) {
  const std::string line = "GET /api/status HTTP/1.1\r\n";
  const struct {
    std::vector<Piece> pieces;
    bool then_close;
    Judged judged;
  } cases[] = {
      // Whole heads are judged at once, whatever follows them.
      {{{0, line + "Host: localhost\r\n\r\n"}}, false, {line + "Host: localhost\r\n\r\n", 0}},
      {{{0, "GET / HTTP/1.1\n\n"}}, false, {"GET / HTTP/1.1\n\n", 0}},
      {{{0, line + "\r\nbody"}}, false, {line + "\r\nbody", 0}},
      // Headers that come later are waited for, a line cut short included.
      {{{0, line}, {200, "Host: evil.example:7878\r\n\r\n"}},
       false,
       {line + "Host: evil.example:7878\r\n\r\n", 200}},
      {{{0, line + "Host: 127.0.0.1"}, {200, ".evil.example\r\n\r\n"}},
       false,
       {line + "Host: 127.0.0.1.evil.example\r\n\r\n", 200}},
      {{{0, line + "Host: localhost\r\n"}, {200, "\r\n"}},
       false,
       {line + "Host: localhost\r\n\r\n", 200}},
      {{{0, line + "Host: a\r\n\r"}, {100, "\n"}}, false, {line + "Host: a\r\n\r\n", 100}},
      // Each byte restarts the pause.
      {{{0, line}, {400, "Host: a\r\n"}, {800, "Origin: http://b\r\n"}, {1200, "\r\n"}},
       false,
       {line + "Host: a\r\nOrigin: http://b\r\n\r\n", 1200}},
      // A head that pauses is judged as it stands; what comes later is not read.
      {{{0, line}}, false, {line, 500}},
      {{{0, line + "Host: localhost"}, {300, ":7878"}},
       false,
       {line + "Host: localhost:7878", 800}},
      {{{0, line}, {600, "Host: evil.example\r\n\r\n"}}, false, {line, 500}},
      // The request line itself is awaited without a pause limit.
      {{{0, "GET /api/"}, {3000, "status HTTP/1.1\r\n\r\n"}}, false, {line + "\r\n", 3000}},
      {{{0, "GET /api/status HTTP/1.1"}}, false, {"GET /api/status HTTP/1.1", -1}},
      {{}, false, {"", -1}},
      // No answer is due, whatever headers follow: no wait.
      {{{0, "GET\r\n"}}, false, {"GET\r\n", 0}},
      {{{0, "\r\n"}}, false, {"\r\n", 0}},
      // A peer that closes sends nothing more.
      {{{0, line + "Host: local"}}, true, {line + "Host: local", 0}},
      {{{0, "GET /api/status"}, {100, ""}}, true, {"GET /api/status", 100}},
      {{}, true, {"", 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.judged.received));
    EXPECT_EQ(play(c.pieces, c.then_close, false), c.judged);
    EXPECT_EQ(play(c.pieces, c.then_close, true), c.judged);
  }
}

TEST(HeadProgress, AFullBufferIsJudgedAtOnce) {
  const std::string line = "GET / HTTP/1.1\r\n";
  for (const std::string& received : {line + std::string(kReceiveBufferSize - line.size(), 'x'),
                                      std::string(kReceiveBufferSize, 'x')}) {
    HeadProgress head(kReceiveBufferSize, kHeadPause);
    head.arrived(received.substr(0, 100), [] { return Clock::time_point{}; });
    EXPECT_FALSE(head.ready(Clock::time_point{} + milliseconds(1)));
    head.arrived(received, [] { return Clock::time_point{}; });
    EXPECT_TRUE(head.ready(Clock::time_point{}));
  }
}

}  // namespace
}  // namespace talvora::ui
