#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/signing_key.h"
#include "updater/update_metadata.h"
#include "updater/updater_context.h"

namespace talvora::updater::testing {

// A temporary folder holding a small file with this test program's ELF
// header that stands for the running program, a context that updates it and captures the output,
// and a key pair that the context trusts.
class UpdateFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::shared_ptr<UpdaterContext> make_context();
  UpdateMetadata signed_announcement(const std::string& version, const std::string& url,
                                     const std::string& build) const;
  // Runs one update task to its end; true when the executable was swapped.
  bool run(std::shared_ptr<const UpdaterContext> context, UpdateMetadata announcement);

  // The folder's entries: file name -> contents ("<folder>" for a folder).
  std::map<std::string, std::string> files() const;
  std::string staging_name() const;

  std::filesystem::path folder_;
  std::filesystem::path executable_;
  std::string previous_build_;
  std::ostringstream out_;
  std::ostringstream err_;
};

// The key pair whose public half the fixture's context trusts.
const SigningKey& trusted_key();

// The marker by which a build names its version, as it lies in the build's bytes.
std::string version_marker(const std::string& version);
// The ELF header of this test program: the format of a build that runs here.
std::string program_header();
// A small build of `version`: this program's header and the version's marker.
// Its start is faked by the fixture's context.
std::string marked_build(const std::string& version);

// `version` with its first digit below 9 raised: a later version of the same
// length, so that rewriting a marker keeps every other byte in its place.
std::string later_version(const std::string& version);
// `build` with every marker of `from` naming `to` (of the same length).
std::string relabelled(std::string build, const std::string& from, const std::string& to);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string sha256_text(const std::string& bytes);

}  // namespace talvora::updater::testing
