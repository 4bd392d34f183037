/*
 * Formats download progress and redraws it in place on one terminal line. `update` limits the
 * redraws, and `shown_` records whether a line is on screen, so that `erase` writes only when
 * there is something to clear. Both tell the interruption code about the line, which lets an
 * interrupted update clear it too.
 */
#include "updater/progress_line.h"

#include <cstdio>
#include <utility>

#include "updater/interruption.h"

namespace talvora::updater {
namespace {

constexpr double kMegabyte = 1024.0 * 1024.0;
constexpr auto kRedrawEvery = std::chrono::milliseconds(200);

// The text must fit in 63 characters: snprintf returns the untruncated length, and it is used as
// it is.
std::string formatted(const char* format, auto... values) {
  char buffer[64];
  const int length = std::snprintf(buffer, sizeof buffer, format, values...);
  return {buffer, length > 0 ? static_cast<std::size_t>(length) : 0};
}

// Rounds to the nearest second before splitting, so 59.6 gives "1:00" and 3661.4 gives "1:01:01".
std::string duration_text(double seconds) {
  const auto whole = static_cast<unsigned long long>(seconds + 0.5);
  if (whole >= 3600)
    return formatted("%llu:%02llu:%02llu", whole / 3600, whole / 60 % 60, whole % 60);
  return formatted("%llu:%02llu", whole / 60, whole % 60);
}

}  // namespace

std::string progress_text(std::size_t received, std::size_t announced, double seconds) {
  const double got = static_cast<double>(received);
  std::string text = "[OTA UPDATER] Downloading: " + formatted("%.1f MB", got / kMegabyte);
  if (announced > 0) {
    text += formatted(" of %.1f MB (%.0f%%)", static_cast<double>(announced) / kMegabyte,
                      100.0 * got / static_cast<double>(announced));
  }
  // Without elapsed time or bytes there is no usable rate, and the time left would divide by zero.
  if (seconds <= 0.0 || received == 0) return text;
  const double rate = got / seconds;
  // The unit changes at a tenth of a megabyte, 102.4 KB/s, below which one decimal of MB/s would
  // say little.
  text += rate >= kMegabyte / 10 ? formatted(", %.1f MB/s", rate / kMegabyte)
                                 : formatted(", %.1f KB/s", rate / 1024.0);
  if (announced > received) {
    // With 5 MB of 10 MB after 2 s, the rate is 2.5 MB/s and this adds ", 0:02 left".
    text += ", " + duration_text(static_cast<double>(announced - received) / rate) + " left";
  }
  return text;
}

ProgressLine::ProgressLine(Draw draw, Clock::time_point started)
    : draw_(std::move(draw)), started_(started) {}

void ProgressLine::update(std::size_t received, std::size_t announced, Clock::time_point now) {
  if (!draw_) return;
  if (shown_ && now - drawn_at_ < kRedrawEvery) return;
  if (!shown_ && now - started_ < kRedrawEvery) return;  // a quick download shows nothing
  drawn_at_ = now;
  const double seconds = std::chrono::duration<double>(now - started_).count();
  shown_ = true;
  note_progress_shown(true);
  draw_("\r" + progress_text(received, announced, seconds) + "\x1b[K");
}

void ProgressLine::erase() {
  if (!shown_) return;
  shown_ = false;
  draw_("\r\x1b[K");
  note_progress_shown(false);
}

}  // namespace talvora::updater
