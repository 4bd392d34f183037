#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace talvora::updater {

// What the first bytes of a file say it is, as far as an update cares: which
// system loads it, for which processor, and whether it is a program.
struct BuildFormat {
  enum class System { Unknown, Linux, Windows };
  enum class Kind {
    Program,           // ELF executable or position-independent one; PE console program
    GraphicalProgram,  // PE with the Windows GUI subsystem
    Library,           // PE DLL
    Object,            // ELF relocatable file
    CoreDump,          // ELF core file
    Other,             // any other ELF type or PE subsystem
  };

  System system = System::Unknown;
  bool truncated = false;  // starts like one of the system's files, then ends
  int bits = 0;            // 32 or 64
  bool big_endian = false;
  std::uint16_t machine = 0;  // ELF e_machine or PE Machine, as the system numbers them
  Kind kind = Kind::Other;
  std::uint16_t type = 0;  // ELF e_type, or PE subsystem, for Kind::Other
};

// Reads the format from a file's first bytes (ELF: its header; PE: the MZ
// header and the PE headers it points to).
BuildFormat classify_build(std::span<const unsigned char> start);

// Whether a build of format `build` runs where a program of format `running`
// runs: a 64-bit little-endian program of the same system and processor
// (ELF: executable or position-independent; Windows: PE32+ console program).
bool runs_like(const BuildFormat& build, const BuildFormat& running);

// "a Windows x86-64 executable", "a 32-bit Linux ARM executable", "a Linux
// AArch64 object file", "not an executable of a known system"...
std::string describe_build(const BuildFormat& format);

// The system and processor of a program: "Linux x86-64", "Windows x86-64".
std::string platform_name(const BuildFormat& format);

}  // namespace talvora::updater
