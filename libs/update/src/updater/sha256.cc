/*
 * Holds the digest helpers that need no platform library themselves: one-shot hashing over
 * Sha256Stream, and digest comparison.
 */
#include "updater/sha256.h"

#include "text/ascii.h"

namespace talvora::updater {

std::string sha256_hex(std::span<const unsigned char> data) {
  Sha256Stream stream;
  stream.update(data);
  return stream.hex_digest();
}

bool same_hex_text(std::string_view a, std::string_view b) {
  return text::equals_ignoring_ascii_case(a, b);
}

}  // namespace talvora::updater
