/*
 * Builds minimal ELF and PE headers in memory for tests, with the machine, word size and file type
 * chosen by the caller. Both builders start from a zero-filled string of final size, because put()
 * overwrites bytes in place and never grows it.
 */
#include "support/build_headers.h"

namespace talvora::updater::testing {
namespace {

void put(std::string& bytes, std::size_t at, std::uint32_t value, int size, bool big_endian) {
  for (int i = 0; i < size; ++i) {
    // For the two-byte value 0x003e, big-endian order shifts by 8 then 0 and writes 00 3e;
    // little-endian writes 3e 00.
    const int shift = 8 * (big_endian ? size - 1 - i : i);
    bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> shift) & 0xff);
  }
}

}  // namespace

std::string elf_header(std::uint16_t machine, int bits, bool big_endian, std::uint16_t type) {
  std::string bytes(64, '\0');
  bytes.replace(0, 4,
                "\x7f"
                "ELF");
  // Any width other than 64 or 32 yields class 0, which is invalid.
  bytes[4] = static_cast<char>(bits == 64 ? 2 : bits == 32 ? 1 : 0);
  bytes[5] = static_cast<char>(big_endian ? 2 : 1);
  bytes[6] = 1;  // EV_CURRENT
  put(bytes, 16, type, 2, big_endian);
  put(bytes, 18, machine, 2, big_endian);
  put(bytes, 20, 1, 4, big_endian);
  return bytes;
}

std::string pe_header(std::uint16_t machine, int bits, std::uint16_t subsystem, bool dll) {
  constexpr std::size_t kPe = 0x80;
  constexpr std::size_t kOptional = kPe + 4 + 20;
  std::string bytes(kOptional + 240, '\0');
  bytes.replace(0, 2, "MZ");
  put(bytes, 0x3c, kPe, 4, false);
  bytes.replace(kPe, 4, std::string("PE\0\0", 4));
  put(bytes, kPe + 4, machine, 2, false);
  put(bytes, kPe + 4 + 16, bits == 64 ? 240 : 224, 2, false);  // optional header size
  put(bytes, kPe + 4 + 18, 0x0022 | (dll ? 0x2000 : 0), 2, false);
  put(bytes, kOptional, bits == 64 ? 0x20b : 0x10b, 2, false);
  put(bytes, kOptional + 68, subsystem, 2, false);
  return bytes;
}

}  // namespace talvora::updater::testing
