// The HUD's request head, cut into pieces that arrive with gaps between them
// on a made-up clock, as the connection reads it: HeadProgress decides when
// the head is judged, answer_request judges it. Both are checked against a
// small reference of the rules written apart from them: a head is judged
// once its blank line has arrived, the buffer is full, the peer has closed,
// no answer is due, or 500 ms have passed without a byte after a complete
// request line; and it is answered only if every Host and Origin among the
// bytes judged names the loopback interface.
//
// Input: one control byte (0x80: the peer closes after the last piece; 0x40:
// a 256-byte buffer instead of the HUD's; low 3 bits: the number of cuts),
// then three bytes per cut (its offset, 16 bits big-endian, modulo the head's
// size + 1; the gap before the piece that follows it, in steps of 5 ms), then
// the head. Seven gaps of at most 1275 ms stay within the read deadline.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/cluster_engine.h"
#include "fuzz_check.h"
#include "ui/head_progress.h"
#include "ui/hud_connection.h"
#include "ui/hud_context.h"
#include "ui/hud_request.h"
#include "ui/request_line.h"
#include "ui/response_framing.h"

namespace {

using talvora::ui::HeadProgress;
using Clock = HeadProgress::Clock;
using std::chrono::milliseconds;

constexpr milliseconds kPause{500};

// Shows the bytes judged only when the property is broken: building that
// text for every check would cost more than the checks.
void expect(bool holds, std::string_view property, std::string_view received) {
  if (!holds) talvora::fuzz::fail(property, talvora::fuzz::printable(received));
}

// --- The reference -------------------------------------------------------

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trim(std::string_view text, std::string_view blanks) {
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool loopback_authority(std::string_view authority) {
  const std::string text = lower(authority);
  for (const std::string host : {"127.0.0.1", "localhost", "[::1]"}) {
    if (text == host) return true;
    if (text.rfind(host + ":", 0) != 0) continue;
    const std::string port = text.substr(host.size() + 1);
    if (port.empty() || port.size() > 5) return false;
    if (port.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long value = std::stoul(port);
    return value >= 1 && value <= 65535;
  }
  return false;
}

struct Lines {
  std::vector<std::string_view> headers;  // after the request line, line ends removed
  bool line_ended = false;                // the request line's line feed has arrived
  bool head_ended = false;                // and so has the blank line after it
};

Lines split_head(std::string_view received) {
  Lines lines;
  std::size_t at = received.find('\n');
  if (at == std::string_view::npos) return lines;
  lines.line_ended = true;
  for (++at; at < received.size();) {
    const std::size_t end = received.find('\n', at);
    if (end == std::string_view::npos) {
      lines.headers.push_back(received.substr(at));  // cut short
      break;
    }
    std::string_view line = received.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) {
      lines.head_ended = true;
      break;
    }
    lines.headers.push_back(line);
    at = end + 1;
  }
  return lines;
}

bool refused(std::string_view received, bool full) {
  const Lines lines = split_head(received);
  if (full && !lines.head_ended) return true;
  for (const std::string_view line : lines.headers) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string name = lower(trim(line.substr(0, colon), " \t"));
    if (line.front() == ' ' || line.front() == '\t') continue;  // no name at the line start
    const std::string_view value = trim(line.substr(colon + 1), " \t\r");
    if (name == "host" && !loopback_authority(value)) return true;
    if (name == "origin") {
      const bool http = lower(value.substr(0, 7)) == "http://";
      if (!http || !loopback_authority(value.substr(7))) return true;
    }
  }
  return false;
}

bool answerable(std::string_view received) {
  return talvora::ui::parse_request_line(received).has_value();
}

// `answerable()` gives answerable(received); it is asked only once the
// request line has ended.
template <typename Answerable>
bool judgeable(std::string_view received, Answerable&& answerable, bool full, bool closed,
               Clock::duration quiet) {
  if (full || closed) return true;
  const Lines lines = split_head(received);
  if (!lines.line_ended) return false;
  if (lines.head_ended || !answerable()) return true;
  return quiet >= kPause;
}

// --- The run ---------------------------------------------------------------

struct Piece {
  std::string_view bytes;
  Clock::duration gap;  // before it arrives
};

const talvora::ui::HudContext& context() {
  static const std::shared_ptr<const talvora::ui::HudContext> made =
      talvora::ui::make_hud_context(std::make_shared<const talvora::engine::ClusterEngine>(
                                        talvora::engine::ClusterEngine::create()),
                                    std::make_shared<const std::string>("0123456789abcdef"));
  return *made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t control = data[0];
  const bool then_close = (control & 0x80) != 0;
  const std::size_t limit = (control & 0x40) ? 256 : talvora::ui::kReceiveBufferSize;
  std::size_t cut_count = control & 7u;
  if (size < 1 + 3 * cut_count) cut_count = (size - 1) / 3;
  const std::string_view head(reinterpret_cast<const char*>(data) + 1 + 3 * cut_count,
                              size - 1 - 3 * cut_count);

  std::vector<std::pair<std::size_t, Clock::duration>> cuts;
  for (std::size_t i = 0; i < cut_count; ++i) {
    const std::uint8_t* cut = data + 1 + 3 * i;
    const std::size_t offset = (std::size_t{cut[0]} << 8 | cut[1]) % (head.size() + 1);
    cuts.emplace_back(offset, milliseconds(5 * cut[2]));
  }
  std::stable_sort(cuts.begin(), cuts.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Piece> pieces;
  std::size_t from = 0;
  Clock::duration gap{};
  for (const auto& [offset, next_gap] : cuts) {
    pieces.push_back({head.substr(from, offset - from), gap});
    from = offset;
    gap = next_gap;
  }
  pieces.push_back({head.substr(from), gap});

  // As the connection reads: each piece is read whole when it arrives, up to
  // the buffer's limit; one that arrives after the head was ready is not.
  HeadProgress progress(limit, kPause);
  std::string received;
  // The request line no longer changes once it has ended: parsed once.
  std::optional<bool> ended_line_answerable;
  const auto line_answerable = [&] {
    if (received.find('\n') == std::string::npos) return answerable(received);
    if (!ended_line_answerable) ended_line_answerable = answerable(received);
    return *ended_line_answerable;
  };
  Clock::time_point now{};
  Clock::time_point last_arrival{};
  bool judged = false;
  // No byte for the whole pause, once the request line was complete.
  bool all_arrived_in_time = true;
  for (const Piece& piece : pieces) {
    const Clock::time_point next = now + piece.gap;
    if (split_head(received).line_ended && next - last_arrival >= kPause) {
      all_arrived_in_time = false;
    }
    if (progress.ready(next)) {
      now = std::max(progress.ready_at(), now);
      judged = true;
      break;
    }
    now = next;
    const std::string_view taken = piece.bytes.substr(0, limit - received.size());
    if (taken.empty()) continue;  // nothing arrived, nothing to read
    received.append(taken);
    last_arrival = now;
    progress.arrived(received, [now] { return now; });
    const bool full = received.size() >= limit;
    for (const milliseconds after : {milliseconds(0), kPause - milliseconds(1), kPause}) {
      expect(
          progress.ready(now + after) == judgeable(received, line_answerable, full, false, after),
          "judged when the reference says", received);
    }
    if (progress.ready(now)) {
      judged = true;
      break;
    }
  }
  if (!judged) {
    if (then_close) progress.peer_closed();
    const Clock::time_point ready_at = progress.ready_at();
    expect((ready_at == Clock::time_point::max()) == !split_head(received).line_ended ||
               then_close || received.size() >= limit,
           "only a head without its request line waits for the deadline", received);
    if (ready_at == Clock::time_point::max()) return 0;  // the read deadline drops it
    now = std::max(ready_at, now);
  }
  const bool full = received.size() >= limit;
  const bool two_words = line_answerable();
  expect(judgeable(received, line_answerable, full, then_close && !judged, now - last_arrival),
         "judged too early", received);
  if (!then_close && !full && all_arrived_in_time && two_words) {
    expect(received.size() == head.size() || split_head(received).head_ended,
           "a head that arrived without a pause is judged whole", received);
  }

  if (received.empty()) return 0;  // the connection ends without a look
  const talvora::ui::Answer answer = talvora::ui::answer_request(received, full, context());
  const auto* bytes = std::get_if<std::string>(&answer);
  const bool forbidden = bytes != nullptr && *bytes == talvora::ui::kForbiddenResponse;
  if (!two_words) {
    expect(std::holds_alternative<talvora::ui::NoAnswer>(answer),
           "a line of fewer than two words gets no answer", received);
  } else if (refused(received, full)) {
    expect(forbidden, "a foreign Host or Origin is refused", received);
  } else {
    expect(!forbidden && !std::holds_alternative<talvora::ui::NoAnswer>(answer),
           "a loopback head is answered", received);
  }
  return 0;
}
