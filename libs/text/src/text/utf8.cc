/*
 * Checks UTF-8, or repairs it by putting U+FFFD in place of what is malformed. Both paths take the
 * sequence length and the range of the second byte from the lead byte, since that range alone
 * rules out overlong forms, surrogates and values above U+10FFFF. The check stops at the first
 * error; the repair goes on to the end and copies well-formed sequences unchanged.
 */
#include "text/utf8.h"

#include <cstdint>
#include <cstring>

namespace talvora::text {
bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* const end = p + bytes.size();
  while (p < end) {
    // Long lines are mostly ASCII: step over it eight bytes at a time.
    while (end - p >= 8) {
      std::uint64_t word;
      // memcpy because p need not be aligned for a 64-bit read.
      std::memcpy(&word, p, sizeof word);
      // A high bit somewhere in the word means a non-ASCII byte; the code below then goes byte by
      // byte until it has passed one sequence.
      if (word & 0x8080808080808080ULL) break;
      p += 8;
    }
    if (p == end) break;
    const unsigned char b0 = *p;
    if (b0 < 0x80) {
      ++p;
      continue;
    }
    std::size_t length;
    unsigned char low = 0x80;  // bounds of the second byte
    unsigned char high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3;
      if (b0 == 0xE0) low = 0xA0;   // overlong
      if (b0 == 0xED) high = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4;
      if (b0 == 0xF0) low = 0x90;   // overlong
      if (b0 == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    // Must come before p[1] is read, as the lead may be the last byte.
    if (static_cast<std::size_t>(end - p) < length) return false;
    if (p[1] < low || p[1] > high) return false;
    for (std::size_t i = 2; i < length; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
    }
    p += length;
  }
  return true;
}

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// How many continuation bytes follow `lead`, and the range allowed for the
// first of them; 0 for a byte that cannot start a sequence.
struct LeadByte {
  int continuations;
  unsigned char first_low;
  unsigned char first_high;
};

// E0 and ED are tested before the range E1..EF, which contains ED and would lose its narrower
// bound.
LeadByte classify(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {1, 0x80, 0xBF};
  if (lead == 0xE0) return {2, 0xA0, 0xBF};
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
      // The offending byte is not consumed: it may start the next character. E2 82 41 gives one
      // U+FFFD and then "A".
      if (next < low || next > high) break;
      // Only the first continuation byte has a special range.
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
    // At least the lead has been consumed, so the loop advances. F0 80 80 gives three U+FFFD,
    // because 80 is below F0's bound of 90.
    i = end;
  }
  return out;
}

}  // namespace talvora::text
