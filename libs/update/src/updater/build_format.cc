/*
 * Turns the first bytes of a file into a BuildFormat, then compares such formats and puts them
 * into words. The magic bytes choose the ELF or the PE reader, and each reader checks the length
 * before it reads a field. A reader that cannot go on returns what it has so far: a truncated
 * mark, zero bits or an unknown system. The comparison refuses those partial results, and the
 * description names them, testing them in the order in which the fields get filled.
 */
#include "updater/build_format.h"

#include <cstdio>

namespace talvora::updater {
namespace {

using System = BuildFormat::System;
using Kind = BuildFormat::Kind;

// Explicitly unsigned throughout: `char` is signed on x86-64 and unsigned on
// AArch64, and the answers must not differ.
std::uint32_t read_le(std::span<const unsigned char> bytes, std::size_t at, int size) {
  // Starts at the highest byte so that each shift makes room for the next lower one: 3e 00 gives
  // 0x003e, or 62. The caller must have checked that at + size lies within the span, and size may
  // be at most 4 for the value to fit.
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

std::uint32_t read_be(std::span<const unsigned char> bytes, std::size_t at, int size) {
  // The first byte is the most significant here: 00 3e gives 62.
  std::uint32_t value = 0;
  for (int i = 0; i < size; ++i) value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

bool starts_with(std::span<const unsigned char> bytes, std::initializer_list<unsigned char> magic) {
  // Input shorter than the magic, empty input included, is a mismatch, which also keeps the loop
  // within the span.
  if (bytes.size() < magic.size()) return false;
  std::size_t at = 0;
  for (const unsigned char byte : magic) {
    if (bytes[at++] != byte) return false;
  }
  return true;
}

constexpr std::size_t kElfIdentity = 16;
constexpr std::size_t kElfMachineEnd = 20;  // e_type and e_machine follow the identity

BuildFormat classify_elf(std::span<const unsigned char> bytes) {
  BuildFormat format;
  format.system = System::Linux;
  if (bytes.size() < kElfMachineEnd) {
    format.truncated = true;
    return format;
  }
  const unsigned char elf_class = bytes[4];
  const unsigned char data = bytes[5];
  // A class or byte order outside 1 and 2 leaves bits at 0, which describe_build reports as an
  // unknown layout and runs_like refuses.
  if ((elf_class != 1 && elf_class != 2) || (data != 1 && data != 2)) return format;
  format.bits = elf_class == 1 ? 32 : 64;
  format.big_endian = data == 2;
  // The file's own byte order picks the reader for both fields. Read the wrong way round, machine
  // 62 (00 3e) would become 0x3e00.
  const auto read = format.big_endian ? read_be : read_le;
  format.type = static_cast<std::uint16_t>(read(bytes, kElfIdentity, 2));
  format.machine = static_cast<std::uint16_t>(read(bytes, kElfIdentity + 2, 2));
  switch (format.type) {
    case 1:
      format.kind = Kind::Object;
      break;
    case 2:
    case 3:
      format.kind = Kind::Program;
      break;  // ET_DYN: a position-independent executable
    case 4:
      format.kind = Kind::CoreDump;
      break;
    default:
      format.kind = Kind::Other;
      break;
  }
  return format;
}

constexpr std::size_t kPeOffsetAt = 0x3c;
constexpr std::size_t kCoffHeader = 20;
constexpr std::size_t kSubsystemAt = 68;  // in the optional header, for PE32 and PE32+ alike
constexpr std::uint16_t kDllFlag = 0x2000;

BuildFormat classify_pe(std::span<const unsigned char> bytes) {
  BuildFormat format;
  // The offset field fills bytes 60 to 63, so at least 64 bytes are needed to read it.
  if (bytes.size() < kPeOffsetAt + 4) {
    format.system = System::Windows;
    format.truncated = true;
    return format;
  }
  // This offset comes from the file and can be any 32-bit value. It is compared with the size
  // before subspan is called, because a subspan that starts past the end is undefined.
  const std::size_t pe = read_le(bytes, kPeOffsetAt, 4);
  if (pe > bytes.size() || !starts_with(bytes.subspan(pe), {'P', 'E', 0, 0})) {
    // An MS-DOS program, or one cut before its PE header.
    if (pe + 4 > bytes.size()) {
      // Only an offset that leaves no room for the four signature bytes counts as a cut file. When
      // the bytes are there but differ, the system stays Unknown.
      format.system = System::Windows;
      format.truncated = true;
    }
    return format;
  }
  format.system = System::Windows;
  const std::size_t coff = pe + 4;
  const std::size_t optional = coff + kCoffHeader;
  // With the PE header at 0x80, coff is 132 and optional is 152, so 222 bytes are needed. This one
  // test covers the reads below, since the subsystem is the furthest field.
  if (bytes.size() < optional + kSubsystemAt + 2) {
    format.truncated = true;
    return format;
  }
  format.machine = static_cast<std::uint16_t>(read_le(bytes, coff, 2));
  const std::uint32_t characteristics = read_le(bytes, coff + 18, 2);
  const std::uint32_t magic = read_le(bytes, optional, 2);
  // Neither PE32 nor PE32+: bits stays 0, and the subsystem is not read.
  if (magic != 0x10b && magic != 0x20b) return format;
  format.bits = magic == 0x20b ? 64 : 32;
  format.type = static_cast<std::uint16_t>(read_le(bytes, optional + kSubsystemAt, 2));
  // The DLL flag is tested first because a DLL carries a subsystem too and could otherwise pass as
  // a program. Subsystems other than 2 and 3 keep Kind::Other, and type holds the number for
  // kind_name.
  if ((characteristics & kDllFlag) != 0) {
    format.kind = Kind::Library;
  } else if (format.type == 3) {
    format.kind = Kind::Program;
  } else if (format.type == 2) {
    format.kind = Kind::GraphicalProgram;
  }
  return format;
}

std::string hex(std::uint16_t value) {
  // The text takes seven bytes at most: "0x", four digits and the terminator.
  char text[8];
  std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(value));
  return text;
}

std::string elf_machine_name(std::uint16_t machine) {
  switch (machine) {
    case 2:
      return "SPARC";
    case 3:
      return "x86";
    case 8:
      return "MIPS";
    case 20:
      return "PowerPC";
    case 21:
      return "PowerPC64";
    case 22:
      return "s390";
    case 40:
      return "ARM";
    case 43:
      return "SPARC64";
    case 62:
      return "x86-64";
    case 183:
      return "AArch64";
    case 243:
      return "RISC-V";
    case 258:
      return "LoongArch";
    default:
      // An unlisted number is still shown, so machine 100 reads "machine 0x0064".
      return "machine " + hex(machine);
  }
}

std::string pe_machine_name(std::uint16_t machine) {
  switch (machine) {
    case 0x014c:
      return "x86";
    case 0x01c0:
    case 0x01c4:
      return "ARM";
    case 0x0200:
      return "Itanium";
    case 0x8664:
      return "x86-64";
    case 0xaa64:
      return "ARM64";
    default:
      return "machine " + hex(machine);
  }
}

std::string kind_name(const BuildFormat& format) {
  switch (format.kind) {
    case Kind::Program:
      return "executable";
    case Kind::GraphicalProgram:
      return "graphical (GUI) program";
    case Kind::Library:
      return "DLL";
    case Kind::Object:
      return "object file";
    case Kind::CoreDump:
      return "core dump";
    case Kind::Other:
      break;
  }
  return format.system == System::Linux ? "file of ELF type " + std::to_string(format.type)
                                        : "program for subsystem " + std::to_string(format.type);
}

}  // namespace

BuildFormat classify_build(std::span<const unsigned char> start) {
  if (starts_with(start, {0x7f, 'E', 'L', 'F'})) return classify_elf(start);
  if (starts_with(start, {'M', 'Z'})) return classify_pe(start);
  return {};
}

// The two arguments are not interchangeable: kind, bits, byte order and truncation are tested on
// build alone. A caller should first put running through runs_like(running, running), as
// check_build_format does.
bool runs_like(const BuildFormat& build, const BuildFormat& running) {
  return build.system != System::Unknown && !build.truncated && build.system == running.system &&
         build.kind == Kind::Program && build.bits == 64 && !build.big_endian &&
         build.machine == running.machine;
}

std::string platform_name(const BuildFormat& format) {
  switch (format.system) {
    case System::Linux:
      return "Linux " + elf_machine_name(format.machine);
    case System::Windows:
      return "Windows " + pe_machine_name(format.machine);
    case System::Unknown:
      break;
  }
  return "an unknown system";
}

std::string describe_build(const BuildFormat& format) {
  if (format.system == System::Unknown) return "not an executable of a known system";
  const bool elf = format.system == System::Linux;
  // Truncated comes before the bits test, because a truncated format also has bits at 0 and would
  // otherwise be described as an unknown layout.
  if (format.truncated) return elf ? "a truncated ELF file" : "a truncated Windows (PE) file";
  if (format.bits == 0) {
    return elf ? "an ELF file of an unknown layout" : "a Windows (PE) file of an unknown layout";
  }
  std::string text = "a ";
  // Only departures from 64-bit little-endian are spelled out, so a plain x86-64 build reads "a
  // Linux x86-64 executable".
  if (format.bits == 32) text += "32-bit ";
  if (format.big_endian) text += "big-endian ";
  return text + platform_name(format) + " " + kind_name(format);
}

}  // namespace talvora::updater
