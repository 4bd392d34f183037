// What a build's first bytes say it is, and whether it runs where the
// running program runs: the same answers on every processor.

#include "updater/build_format.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/build_headers.h"

namespace talvora::updater {
namespace {

using testing::elf_header;
using testing::kElfAArch64;
using testing::kElfX86_64;
using testing::pe_header;

// A view into the string, which must outlive its use. Temporaries such as a fresh header last
// until the end of the full expression, long enough for classify_build to read them.
std::span<const unsigned char> bytes_of(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// One set of bytes, its description, and whether it runs where a Linux x86-64 or a Windows x86-64
// program runs. No row is true for both.
struct Case {
  const char* name;
  std::string bytes;
  std::string described;
  bool runs_on_linux_x86_64;
  bool runs_on_windows_x86_64;
};

TEST(BuildFormat, ClassifiesAndComparesWithTheRunningProgram) {
  // The length is given because the text ends in a NUL that belongs to the marker: 27 characters
  // and the NUL make 28. Without it the string would stop before the NUL.
  const std::string marker = std::string("talvora-build-version:1.2.0\0", 28);
  const std::string high_bytes(64, '\xff');
  // The cut lengths are chosen by field. Nineteen bytes of ELF end in the middle of the two-byte
  // machine field at offset 18. The PE row keeps 0x80 + 4 + 20 + 40 = 192 bytes: signature and
  // file header are whole, but the optional header stops before its subsystem field at offset 68.
  // The MS-DOS row has a valid offset, 0x40, that leads to "xxxx" instead of a PE signature, so it
  // counts as unknown and not as truncated.
  const std::vector<Case> cases = {
      {"Linux x86-64 PIE", elf_header(kElfX86_64) + marker, "a Linux x86-64 executable", true,
       false},
      {"Linux x86-64 ET_EXEC", elf_header(kElfX86_64, 64, false, 2), "a Linux x86-64 executable",
       true, false},
      {"Linux AArch64", elf_header(kElfAArch64), "a Linux AArch64 executable", false, false},
      {"32-bit x86", elf_header(3, 32), "a 32-bit Linux x86 executable", false, false},
      {"32-bit ARM", elf_header(40, 32), "a 32-bit Linux ARM executable", false, false},
      {"big-endian", elf_header(kElfX86_64, 64, true), "a big-endian Linux x86-64 executable",
       false, false},
      {"big-endian s390", elf_header(22, 64, true), "a big-endian Linux s390 executable", false,
       false},
      {"object file", elf_header(kElfX86_64, 64, false, 1), "a Linux x86-64 object file", false,
       false},
      {"core dump", elf_header(kElfX86_64, 64, false, 4), "a Linux x86-64 core dump", false, false},
      {"odd ELF type", elf_header(kElfX86_64, 64, false, 0xfe00),
       "a Linux x86-64 file of ELF type 65024", false, false},
      {"unknown machine", elf_header(0xf00d), "a Linux machine 0xf00d executable", false, false},
      {"ELF of no class", elf_header(kElfX86_64, 16), "an ELF file of an unknown layout", false,
       false},
      {"truncated ELF", elf_header(kElfX86_64).substr(0, 19), "a truncated ELF file", false, false},
      {"Windows x86-64", pe_header() + marker, "a Windows x86-64 executable", false, true},
      {"Windows GUI", pe_header(0x8664, 64, 2), "a Windows x86-64 graphical (GUI) program", false,
       false},
      {"Windows DLL", pe_header(0x8664, 64, 3, true), "a Windows x86-64 DLL", false, false},
      {"Windows EFI", pe_header(0x8664, 64, 10), "a Windows x86-64 program for subsystem 10", false,
       false},
      {"PE32", pe_header(0x14c, 32), "a 32-bit Windows x86 executable", false, false},
      {"PE32 claiming AMD64", pe_header(0x8664, 32), "a 32-bit Windows x86-64 executable", false,
       false},
      {"Windows ARM64", pe_header(0xaa64), "a Windows ARM64 executable", false, false},
      {"PE headers cut short", pe_header().substr(0, 0x80 + 4 + 20 + 40),
       "a truncated Windows (PE) file", false, false},
      {"MZ header cut short", "MZ\x90", "a truncated Windows (PE) file", false, false},
      {"MS-DOS program",
       "MZ" + std::string(0x3a, '\0') + std::string("\x40\0\0\0", 4) + std::string(64, 'x'),
       "not an executable of a known system", false, false},
      {"shell script", "#!/bin/sh\necho talvora 1.2.0\n", "not an executable of a known system",
       false, false},
      {"bytes above 0x7f", high_bytes, "not an executable of a known system", false, false},
      {"empty", "", "not an executable of a known system", false, false},
  };
  // These stand for the running program in the comparisons below. The header strings are gone
  // after each statement, so a BuildFormat must not keep a view of the bytes it was made from.
  const BuildFormat linux_x86_64 = classify_build(bytes_of(elf_header(kElfX86_64)));
  const BuildFormat windows_x86_64 = classify_build(bytes_of(pe_header()));
  // Checked with ASSERT before the loop, since comparisons with a wrongly recognised reference
  // would say nothing.
  ASSERT_EQ(platform_name(linux_x86_64), "Linux x86-64");
  ASSERT_EQ(platform_name(windows_x86_64), "Windows x86-64");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BuildFormat format = classify_build(bytes_of(c.bytes));
    EXPECT_EQ(describe_build(format), c.described);
    // Being described correctly is not enough to run: the GUI program and the DLL are Windows
    // x86-64 too, yet both are expected to be refused on that platform.
    EXPECT_EQ(runs_like(format, linux_x86_64), c.runs_on_linux_x86_64);
    EXPECT_EQ(runs_like(format, windows_x86_64), c.runs_on_windows_x86_64);
  }
}

// The running program's processor decides, whichever it is.
TEST(BuildFormat, TheSameProcessorIsWhatTheRunningProgramHas) {
  // With an AArch64 reference the answers turn round: the x86-64 build that passes above is now
  // the one refused.
  const BuildFormat aarch64 = classify_build(bytes_of(elf_header(kElfAArch64)));
  EXPECT_EQ(platform_name(aarch64), "Linux AArch64");
  EXPECT_TRUE(runs_like(aarch64, aarch64));
  EXPECT_FALSE(runs_like(classify_build(bytes_of(elf_header(kElfX86_64))), aarch64));
}

// An MZ header whose PE offset points past the file's end, or near the top
// of the 32-bit range, is cut short, never read beyond the bytes.
TEST(BuildFormat, PeOffsetsOutsideTheBytesAreTruncation) {
  // 0x100 lies past the 128 bytes kept below. The other two are there for overflow: in 32-bit
  // arithmetic 0xfffffffc + 4 wraps to 0 and 0xffffffff + 4 to 3, so a bounds check done that way
  // would accept them.
  for (const std::uint32_t offset : {0x100u, 0xfffffffcu, 0xffffffffu}) {
    // Keeps the MZ part up to where the PE headers would begin, which still includes the offset
    // field at 0x3c.
    std::string bytes = pe_header().substr(0, 0x80);
    for (std::size_t i = 0; i < 4; ++i) {
      // Written lowest byte first, as PE stores it: 0x100 becomes 00 01 00 00.
      bytes[0x3c + i] = static_cast<char>((offset >> (8 * i)) & 0xff);
    }
    EXPECT_EQ(describe_build(classify_build(bytes_of(bytes))), "a truncated Windows (PE) file")
        << offset;
  }
}

}  // namespace
}  // namespace talvora::updater
