/*
 * Walks bytes as UTF-8 to find or escape what a terminal could act on. The scans share the same
 * helpers: a byte is first tested as a C0 or C1 control, then measured as a sequence, and a
 * well-formed sequence is stepped over whole. That keeps continuation bytes in the C1 range, such
 * as the 82 in E2 82 AC, from being mistaken for controls.
 */
#include "text/control_characters.h"

#include <cstdio>

namespace talvora::text {
namespace {

bool is_c0_or_del(unsigned char c) { return c < 0x20 || c == 0x7f; }

// A C1 control as UTF-8: C2 80 .. C2 9F.
bool is_c1_at(std::string_view bytes, std::size_t i) {
  return i + 1 < bytes.size() && static_cast<unsigned char>(bytes[i]) == 0xc2 &&
         static_cast<unsigned char>(bytes[i + 1]) >= 0x80 &&
         static_cast<unsigned char>(bytes[i + 1]) <= 0x9f;
}

// The length of the well-formed UTF-8 sequence at `i`, or 0.
std::size_t sequence_at(std::string_view bytes, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char lead = at(i);
  std::size_t length;
  // Bounds of the second byte. They are narrowed for E0 and F0 to refuse overlong forms, for ED to
  // refuse surrogates and for F4 to stop at U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xbf;
  if (lead < 0x80) return 1;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (i + length > bytes.size()) return 0;
  if (at(i + 1) < low || at(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (at(i + k) < 0x80 || at(i + k) > 0xbf) return 0;
  }
  return length;
}

void append_escape(std::string& out, const char* format, unsigned value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, format, value);
  out += buffer;
}

}  // namespace

bool has_control_character(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    // C1 must be tested before the sequence length: C2 85 is well-formed and would otherwise be
    // stepped over.
    if (is_c0_or_del(c) || is_c1_at(bytes, i)) return true;
    const std::size_t length = sequence_at(bytes, i);
    // Outside a sequence, a byte of 0x80..0x9F is a C1 control to a terminal
    // that reads bytes.
    if (length == 0 && c <= 0x9f) return true;
    i += length > 0 ? length : 1;
  }
  return false;
}

bool is_plain_for_terminal(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    if (is_c0_or_del(static_cast<unsigned char>(bytes[i])) || is_c1_at(bytes, i)) return false;
    const std::size_t length = sequence_at(bytes, i);
    // Stricter than has_control_character: a lone FF is no control, yet it is not plain either.
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string shown_for_terminal(std::string_view bytes) {
  return is_plain_for_terminal(bytes) ? std::string(bytes) : escaped_for_terminal(bytes);
}

std::string escaped_for_terminal(std::string_view bytes) {
  std::string out = "\"";
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == 0x1b) {
      out += "\\e";
    } else if (c == '\\' || c == '"') {
      // Escaping the backslash keeps a backslash and n in the input (\\n) distinct from a real
      // line feed (\n).
      out += '\\';
      out += static_cast<char>(c);
    } else if (is_c0_or_del(c)) {
      append_escape(out, "\\x%02x", c);
    } else if (is_c1_at(bytes, i)) {
      // After the lead C2 the second byte equals the code point: C2 85 is U+0085.
      append_escape(out, "\\u%04x", static_cast<unsigned char>(bytes[i + 1]));
      i += 2;
      continue;
    } else if (const std::size_t length = sequence_at(bytes, i); length > 0) {
      out.append(bytes.substr(i, length));
      i += length;
      continue;
    } else {
      append_escape(out, "\\x%02x", c);
    }
    ++i;
  }
  out += '"';
  return out;
}

}  // namespace talvora::text
