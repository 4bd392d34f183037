// The maintainer's signing script against the updater: what it writes must
// decode, verify and install.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "support/loopback_server.h"
#include "support/update_fixture.h"
#include "updater/ed25519.h"

namespace talvora::updater {
namespace {

namespace fs = std::filesystem;

// The status is the raw wait status from pclose, so it needs WIFEXITED and WEXITSTATUS before it
// can be compared with a nonzero exit code. It is -1 when no pipe could be opened.
struct CommandRun {
  int status;
  std::string out;
  std::string err;
};

// Runs the command through the shell and collects its standard output. Reading goes on to end of
// file before pclose, since a child with more output than the pipe holds would otherwise block or
// be cut off. The pipe does not carry standard error, so err comes back empty and sign() fills it
// in.
CommandRun run_command(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {-1, "", ""};
  std::string out;
  char buffer[4096];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
  return {::pclose(pipe), out, ""};
}

// Single quotes keep the shell from touching spaces, double quotes, backslashes and dollar signs.
// The text itself must not contain a single quote, which would end the quoting early.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

class SignUpdate : public testing::UpdateFixture {
 protected:
  // Each test gets its own key file and a build marked 1.1.0. Tests that need another build
  // overwrite build_path_ before they call sign().
  void SetUp() override {
    UpdateFixture::SetUp();
    key_path_ = folder_ / "release.pem";
    build_path_ = folder_ / "new-build";
    testing::trusted_key().write_private_pem(key_path_);
    std::ofstream(build_path_) << kBuild;
  }

  // The fixture's build is a shell script, so it is signed with --any-format
  // unless the options say otherwise.
  CommandRun sign(const std::string& version, const std::string& url,
                  const std::string& options = "--unreleased --any-format") const {
    // Standard error goes through a file because popen returns only one stream. The file is read
    // and removed on each call, so messages from one run can't show up in the next.
    const fs::path errors = folder_ / "sign-update.err";
    CommandRun run = run_command(quoted(TALVORA_SIGN_UPDATE) + " " + options + " " +
                                 quoted(key_path_) + " " + quoted(build_path_) + " " +
                                 quoted(version) + " " + quoted(url) + " 2>" + quoted(errors));
    run.err = testing::read_file(errors);
    fs::remove(errors);
    return run;
  }

  const std::string kBuild = testing::marked_build("1.1.0");
  fs::path key_path_;
  fs::path build_path_;
};

// The first bytes of an executable as a loader reads them: an ELF header, or
// an MS-DOS stub whose PE header follows at 0x40.
struct Header {
  std::string bytes;
  // Writes the value little-endian, lowest byte first, and zero-fills any gap up to it. On an
  // empty string, put(2, 0x3e, 2) gives the bytes 00 00 3e 00. Returning *this lets calls be
  // chained.
  Header& put(std::size_t at, std::uint64_t value, std::size_t width) {
    if (bytes.size() < at + width) bytes.resize(at + width, '\0');
    for (std::size_t i = 0; i < width; ++i)
      bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xff);
    return *this;
  }
};

// The defaults describe a 64-bit little-endian position-independent executable. Type 2 is a
// fixed-address executable and type 1 an object file. The last put writes a zero at offset 63 only
// to stretch the header to its full 64 bytes.
Header elf(std::uint64_t machine, std::uint64_t elf_class = 2, std::uint64_t data = 1,
           std::uint64_t type = 3) {
  Header h;
  h.bytes =
      "\x7f"
      "ELF";
  return h.put(4, elf_class, 1)
      .put(5, data, 1)
      .put(6, 1, 1)
      .put(16, type, 2)
      .put(18, machine, 2)
      .put(63, 0, 1);
}

// The four bytes at 0x3c hold the offset of the PE signature, 0x40. Later offsets count from
// there: machine at +4, characteristics at +22, and the optional header at +24, whose subsystem
// field lies 68 bytes in, hence 0x40 + 92. Characteristics 0x2022 differ from the default by the
// DLL bit, 0x2000.
Header pe(std::uint64_t machine, std::uint64_t magic = 0x20b, std::uint64_t subsystem = 3,
          std::uint64_t characteristics = 0x22) {
  Header h;
  h.bytes = "MZ";
  h.put(0x3c, 0x40, 4);
  h.bytes.resize(0x40, '\0');
  // The explicit length keeps the two zero bytes, which would otherwise end the literal.
  h.bytes += std::string("PE\0\0", 4);
  return h.put(0x44, machine, 2)
      .put(0x56, characteristics, 2)
      .put(0x58, magic, 2)
      .put(0x40 + 92, subsystem, 2);
}

TEST_F(SignUpdate, NamesTheBuildsSystemAndRefusesAFileItCannotPlace) {
  struct Case {
    std::string what;
    std::string header;
    std::string system;  // empty: refused
  };
  for (const Case& c : {
           Case{"Linux x86-64 PIE", elf(62).bytes, "Linux x86-64"},
           Case{"Linux x86-64 executable", elf(62, 2, 1, 2).bytes, "Linux x86-64"},
           Case{"Linux AArch64", elf(183).bytes, "Linux AArch64"},
           Case{"Windows x86-64 console program", pe(0x8664).bytes, "Windows x86-64"},
           Case{"32-bit ELF", elf(3, 1).bytes, ""},
           Case{"big-endian ELF", elf(62, 2, 2).bytes, ""},
           Case{"ELF object file", elf(62, 2, 1, 1).bytes, ""},
           Case{"ELF for RISC-V", elf(243).bytes, ""},
           Case{"PE32", pe(0x14c, 0x10b).bytes, ""},
           Case{"GUI program", pe(0x8664, 0x20b, 2).bytes, ""},
           Case{"Windows DLL", pe(0x8664, 0x20b, 3, 0x2022).bytes, ""},
           Case{"Windows on ARM64", pe(0xaa64).bytes, ""},
           Case{"MS-DOS program", std::string("MZ") + std::string(80, '\x01'), ""},
           Case{"ELF of no type",
                "\x7f"
                "ELF\x02\x01",
                ""},
           Case{"random bytes",
                "\x9c\x13\xe5\x01\x7f"
                "ELF\x88\x02\x00\x5a\x4d\x41",
                ""},
       }) {
    SCOPED_TRACE(c.what);
    // The marker matches the version passed to sign(), so a refusal comes from the header and not
    // from a version mismatch. The zeros give even the shortest headers a body to be read from.
    std::ofstream(build_path_, std::ios::binary | std::ios::trunc)
        << c.header << std::string(64, '\0') << testing::version_marker("1.1.0");
    // Leaving out --any-format turns the system check on.
    const CommandRun run = sign("1.1.0", "https://example.com/talvora-1.1.0", "--unreleased");
    if (c.system.empty()) {
      // Exactly exit code 1 is expected: a script that was killed by a signal, or that the shell
      // could not start (127), must not pass as a refusal.
      EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 1) << run.status;
      EXPECT_EQ(run.out, "");
      EXPECT_TRUE(
          std::regex_match(run.err, std::regex("sign-update: .* is [^\n]+, not a talvora build "
                                               "for Linux x86-64, Linux AArch64 or "
                                               "Windows x86-64\n")))
          << run.err;
    } else {
      EXPECT_EQ(run.status, 0);
      EXPECT_TRUE(decode_update_metadata(run.out));
      EXPECT_EQ(run.err, build_path_.string() + ": a talvora build for " + c.system + "\n");
    }
  }
}

// The build is for AArch64 throughout and only the URL changes. A URL that names x86-64 is
// refused, and in the last case the matching name in the fragment does not make up for the wrong
// one in the path.
TEST_F(SignUpdate, RefusesADownloadNamedForAnotherSystem) {
  std::ofstream(build_path_, std::ios::binary | std::ios::trunc)
      << elf(183).bytes << testing::version_marker("1.2.0");
  // The first element spells out the pair type because a bare braced list gives auto nothing to
  // deduce from.
  for (const auto& [url, signs] : {
           std::pair<std::string, bool>{"https://example.com/talvora-1.2.0-linux-aarch64", true},
           {"https://example.com/v1.2.0/talvora?for=linux-x86_64", true},
           {"https://example.com/talvora-1.2.0-linux-x86_64", false},
           {"https://example.com/talvora-1.2.0-Windows-x86_64.exe#linux-aarch64", false},
       }) {
    SCOPED_TRACE(url);
    const CommandRun run = sign("1.2.0", url, "--unreleased");
    EXPECT_EQ(run.status == 0, signs) << run.err;
    EXPECT_EQ(run.out.empty(), !signs);
  }
}

TEST_F(SignUpdate, PrintsThePublicKeyToConfigure) {
  const CommandRun result =
      run_command(quoted(TALVORA_SIGN_UPDATE) + " --public-key " + quoted(key_path_));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, testing::trusted_key().public_hex() + "\n");
}

TEST_F(SignUpdate, AnnouncementDecodesVerifiesAndInstalls) {
  // The server must be up before signing, since its URL goes into the announcement and the updater
  // later fetches kBuild from it.
  testing::LoopbackServer server(
      [&](const testing::Exchange& e) { e.send(testing::response("HTTP/1.1 200 OK", kBuild)); });
  const CommandRun result = sign("v1.1.0", server.url("/talvora-1.1.0"));
  ASSERT_EQ(result.status, 0);

  const auto decoded = decode_update_metadata(result.out);
  // This has to be an ASSERT: the lines below read the decoded value, which does not exist after a
  // failure.
  ASSERT_TRUE(decoded) << decoded.error().message << "\n" << result.out;
  const UpdateMetadata& announcement = decoded.value();
  EXPECT_EQ(announcement.version_available, "v1.1.0");
  EXPECT_EQ(announcement.download_url, server.url("/talvora-1.1.0"));
  EXPECT_EQ(announcement.sha256, testing::sha256_text(kBuild));
  EXPECT_FALSE(announcement.mandatory);
  ASSERT_TRUE(announcement.signature_hex);
  // The signed message is the text of the sha256 field as announced, not the digest in binary
  // form.
  const auto* message = reinterpret_cast<const unsigned char*>(announcement.sha256.data());
  EXPECT_TRUE(verify_ed25519(testing::trusted_key().public_hex(),
                             {message, announcement.sha256.size()}, *announcement.signature_hex));

  // The same announcement now drives the updater itself, and the installed executable must equal
  // the signed build byte for byte.
  EXPECT_TRUE(run(make_context(), announcement));
  EXPECT_EQ(testing::read_file(executable_), kBuild);
}

TEST_F(SignUpdate, QuotesAndBackslashesStayIntactAndControlCharactersAreRefused) {
  // After C++ unescaping the version is 1.1.0 "rc\1". It reaches the script unchanged through
  // quoted(), so the decoded fields show whether the script escaped it properly.
  const CommandRun quoted_text = sign("1.1.0 \"rc\\1\"", "https://example.com/a\"b");
  ASSERT_EQ(quoted_text.status, 0);
  const auto decoded = decode_update_metadata(quoted_text.out);
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(decoded.value().version_available, "1.1.0 \"rc\\1\"");
  EXPECT_EQ(decoded.value().download_url, "https://example.com/a\"b");

  // The escape here is a real tab character, at the end of a version that is otherwise accepted.
  const CommandRun control = sign("1.1.0\t", "https://example.com/a");
  EXPECT_NE(control.status, 0);
  EXPECT_EQ(control.out, "");
}

TEST_F(SignUpdate, RefusesAVersionThatTheBuildDoesNotCarry) {
  // A leading v and a trailing zero component don't count as a difference from the marker's 1.1.0.
  EXPECT_EQ(sign("v1.1.0.0", "https://example.com/a").status, 0);
  // The three builds carry a marker for another version, two markers that disagree, and the
  // version as plain text with no marker at all.
  for (const auto& [build, version] : {std::pair<std::string, std::string>{kBuild, "1.2.0"},
                                       {kBuild + testing::version_marker("1.0.0"), "1.1.0"},
                                       {"#!/bin/sh\necho talvora 1.1.0\n", "1.1.0"}}) {
    SCOPED_TRACE(version);
    std::ofstream(build_path_, std::ios::trunc) << build;
    const CommandRun refused = sign(version, "https://example.com/a");
    EXPECT_NE(refused.status, 0);
    EXPECT_EQ(refused.out, "");
  }
}

// These options drop --unreleased, so the script looks for the version's section in the given
// changelog.
TEST_F(SignUpdate, AReleaseNeedsItsSectionInTheChangelog) {
  const fs::path changelog = folder_ / "CHANGELOG.md";
  const std::string options = "--any-format --changelog " + quoted(changelog);
  struct Case {
    std::string changelog;
    std::string version;
    bool signs;
  };
  for (const Case& c : {
           Case{"# Changelog\n\n## 1.1.0 - 2026-12-20\n\n- notes\n", "1.1.0", true},
           Case{"## 1.2.0 - 2027-01-10\n\n## 1.1.0 - 2026-12-20\n", "v1.1.0", true},
           Case{"## 1.0.0 - 2026-12-15\n\n- 1.1.0 is next\n", "1.1.0", false},
           Case{"## 1.1.0.1 - 2026-12-20\n## 11.1.0 - 2026-12-20\n", "1.1.0", false},
           Case{"### 1.1.0 - 2026-12-20\n", "1.1.0", false},
           Case{"## v1.1.0 - 2026-12-20\n", "1.1.0", false},
       }) {
    SCOPED_TRACE(c.changelog + c.version);
    std::ofstream(changelog, std::ios::trunc) << c.changelog;
    const CommandRun run = sign(c.version, "https://example.com/a", options);
    EXPECT_EQ(run.status == 0, c.signs);
    EXPECT_EQ(run.out.empty(), !c.signs);
  }
  // A changelog that is absent must refuse too, rather than count as nothing to check.
  fs::remove(changelog);
  EXPECT_NE(sign("1.1.0", "https://example.com/a", options).status, 0);
}

}  // namespace
}  // namespace talvora::updater
