#pragma once

#include <cstdint>
#include <string>

namespace talvora::updater::testing {

// The first bytes of an ELF file: its 64-byte header, the rest zero.
std::string elf_header(std::uint16_t machine, int bits = 64, bool big_endian = false,
                       std::uint16_t type = 3);

// The first bytes of a Windows program: an MZ header pointing at PE headers
// (PE32+ when `bits` is 64) with these fields.
std::string pe_header(std::uint16_t machine = 0x8664, int bits = 64, std::uint16_t subsystem = 3,
                      bool dll = false);

inline constexpr std::uint16_t kElfX86_64 = 62;
inline constexpr std::uint16_t kElfAArch64 = 183;

}  // namespace talvora::updater::testing
