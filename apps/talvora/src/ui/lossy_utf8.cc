/*
 * Copies well-formed UTF-8 through unchanged and writes U+FFFD for each ill-formed piece, in one
 * pass. The lead byte is classified first, then the bytes after it are checked against the range
 * it permits. Each round consumes at least one byte, so the loop ends on any input.
 */
#include "ui/lossy_utf8.h"

namespace talvora::ui {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// How many continuation bytes follow `lead`, and the range allowed for the
// first of them; 0 for a byte that cannot start a sequence.
struct LeadByte {
  int continuations;
  unsigned char first_low;
  unsigned char first_high;
};

LeadByte classify(unsigned char lead) {
  // C0 and C1 could only start overlong forms of ASCII, so they fall through to zero, as do stray
  // continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) return {1, 0x80, 0xBF};
  if (lead == 0xE0) return {2, 0xA0, 0xBF};
  // Must be tested before the E1 to EF range, which also contains ED.
  if (lead == 0xED) return {2, 0x80, 0x9F};  // no surrogates
  if (lead >= 0xE1 && lead <= 0xEF) return {2, 0x80, 0xBF};
  if (lead == 0xF0) return {3, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {3, 0x80, 0xBF};
  if (lead == 0xF4) return {3, 0x80, 0x8F};  // nothing above U+10FFFF
  return {0, 0, 0};
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    const LeadByte kind = classify(lead);
    if (kind.continuations == 0) {
      out.append(kReplacement);
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    unsigned char low = kind.first_low;
    unsigned char high = kind.first_high;
    int seen = 0;
    while (seen < kind.continuations && end < bytes.size()) {
      const auto next = static_cast<unsigned char>(bytes[end]);
      if (next < low || next > high) break;
      // Only the first continuation byte has a narrowed range.
      low = 0x80;
      high = 0xBF;
      ++end;
      ++seen;
    }
    if (seen == kind.continuations) {
      out.append(bytes.substr(i, end - i));
    } else {
      out.append(kReplacement);
    }
    // The byte that broke the sequence is not consumed and is judged afresh: E2 82 41 gives one
    // U+FFFD, then "A".
    i = end;
  }
  return out;
}

}  // namespace talvora::ui
