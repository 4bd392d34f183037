// The maintainer's signing script against the updater: what it writes must
// decode, verify and install.

#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/loopback_server.h"
#include "support/update_fixture.h"
#include "updater/ed25519.h"

namespace talvora::updater {
namespace {

namespace fs = std::filesystem;

struct CommandRun {
  int status;
  std::string out;
};

CommandRun run_command(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {-1, ""};
  std::string out;
  char buffer[4096];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
  return {::pclose(pipe), out};
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

class SignUpdate : public testing::UpdateFixture {
 protected:
  void SetUp() override {
    UpdateFixture::SetUp();
    key_path_ = folder_ / "release.pem";
    build_path_ = folder_ / "new-build";
    testing::trusted_key().write_private_pem(key_path_);
    std::ofstream(build_path_) << kBuild;
  }

  CommandRun sign(const std::string& version, const std::string& url,
                  const std::string& options = "--unreleased") const {
    return run_command(quoted(TALVORA_SIGN_UPDATE) + " " + options + " " + quoted(key_path_) + " " +
                       quoted(build_path_) + " " + quoted(version) + " " + quoted(url) +
                       " 2>/dev/null");
  }

  const std::string kBuild = testing::marked_build("1.1.0");
  fs::path key_path_;
  fs::path build_path_;
};

TEST_F(SignUpdate, PrintsThePublicKeyToConfigure) {
  const CommandRun result =
      run_command(quoted(TALVORA_SIGN_UPDATE) + " --public-key " + quoted(key_path_));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, testing::trusted_key().public_hex() + "\n");
}

TEST_F(SignUpdate, AnnouncementDecodesVerifiesAndInstalls) {
  testing::LoopbackServer server(
      [&](const testing::Exchange& e) { e.send(testing::response("HTTP/1.1 200 OK", kBuild)); });
  const CommandRun result = sign("v1.1.0", server.url("/talvora-1.1.0"));
  ASSERT_EQ(result.status, 0);

  const auto decoded = decode_update_metadata(result.out);
  ASSERT_TRUE(decoded) << decoded.error().message << "\n" << result.out;
  const UpdateMetadata& announcement = decoded.value();
  EXPECT_EQ(announcement.version_available, "v1.1.0");
  EXPECT_EQ(announcement.download_url, server.url("/talvora-1.1.0"));
  EXPECT_EQ(announcement.sha256, testing::sha256_text(kBuild));
  EXPECT_FALSE(announcement.mandatory);
  ASSERT_TRUE(announcement.signature_hex);
  const auto* message = reinterpret_cast<const unsigned char*>(announcement.sha256.data());
  EXPECT_TRUE(verify_ed25519(testing::trusted_key().public_hex(),
                             {message, announcement.sha256.size()}, *announcement.signature_hex));

  EXPECT_TRUE(run(make_context(), announcement));
  EXPECT_EQ(testing::read_file(executable_), kBuild);
}

TEST_F(SignUpdate, QuotesAndBackslashesStayIntactAndControlCharactersAreRefused) {
  const CommandRun quoted_text = sign("1.1.0 \"rc\\1\"", "https://example.com/a\"b");
  ASSERT_EQ(quoted_text.status, 0);
  const auto decoded = decode_update_metadata(quoted_text.out);
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(decoded.value().version_available, "1.1.0 \"rc\\1\"");
  EXPECT_EQ(decoded.value().download_url, "https://example.com/a\"b");

  const CommandRun control = sign("1.1.0\t", "https://example.com/a");
  EXPECT_NE(control.status, 0);
  EXPECT_EQ(control.out, "");
}

TEST_F(SignUpdate, RefusesAVersionThatTheBuildDoesNotCarry) {
  EXPECT_EQ(sign("v1.1.0.0", "https://example.com/a").status, 0);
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

TEST_F(SignUpdate, AReleaseNeedsItsSectionInTheChangelog) {
  const fs::path changelog = folder_ / "CHANGELOG.md";
  const std::string options = "--changelog " + quoted(changelog);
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
  fs::remove(changelog);
  EXPECT_NE(sign("1.1.0", "https://example.com/a", options).status, 0);
}

}  // namespace
}  // namespace talvora::updater
