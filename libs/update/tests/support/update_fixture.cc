#include "support/update_fixture.h"

#include <unistd.h>

#include <fstream>
#include <optional>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "updater/run_update.h"
#include "updater/sha256.h"

namespace talvora::updater::testing {

namespace fs = std::filesystem;

void UpdateFixture::SetUp() {
  std::string pattern = (fs::temp_directory_path() / "talvora-update-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  folder_ = pattern;
  executable_ = folder_ / "talvora";
  write_file(executable_, program_header() + "talvora 1.0.0\n");
  fs::permissions(executable_, fs::perms(0751));
  previous_build_ = read_file(executable_);
}

void UpdateFixture::TearDown() {
  std::error_code ignored;
  // A test may have taken away the folder's write permission, without which its entries could not
  // be removed.
  fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(folder_, ignored);
}

std::shared_ptr<UpdaterContext> UpdateFixture::make_context() {
  auto context = std::make_shared<UpdaterContext>();
  context->running_version = "1.0.0";
  context->verifying_key_hex = trusted_key().public_hex();
  // The path is copied into the lambda, but the output streams below are pointers to fixture
  // members, so the context must not be used after the fixture is gone.
  context->site.executable_path = [path = executable_] { return Result<fs::path>(path); };
  // The bytes here are no real program: they pass for one started.
  context->site.start_build = [](const fs::path&) {
    return BuildStart{BuildStart::Ending::Exited, {}, 0, {}, "talvora 1.0.1\n", {}};
  };
  context->site.out = &out_;
  context->site.err = &err_;
  return context;
}

UpdateMetadata UpdateFixture::signed_announcement(const std::string& version,
                                                  const std::string& url,
                                                  const std::string& build) const {
  // The qualifier is needed: the member of the same name would otherwise hide the free function.
  return testing::signed_announcement(trusted_key(), version, url, sha256_text(build));
}

bool UpdateFixture::run(std::shared_ptr<const UpdaterContext> context,
                        UpdateMetadata announcement) {
  asio::io_context io;
  std::optional<bool> swapped;
  asio::co_spawn(io, run_update(std::move(context), std::move(announcement)),
                 [&](std::exception_ptr error, bool result) {
                   // Rethrowing here lets an exception from the task leave `io.run()` and reach
                   // the test.
                   if (error) std::rethrow_exception(error);
                   swapped = result;
                 });
  // Returns when no work is left. A task that is stuck with nothing pending leaves `swapped`
  // empty, which fails the test and counts as not swapped.
  io.run();
  EXPECT_TRUE(swapped.has_value()) << "the update task did not end";
  return swapped.value_or(false);
}

std::map<std::string, std::string> UpdateFixture::files() const {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::directory_iterator(folder_)) {
    entries[entry.path().filename().string()] =
        entry.is_directory() ? "<folder>" : read_file(entry.path());
  }
  return entries;
}

std::string UpdateFixture::staging_name() const {
  // The update runs within this process, so the name carries this process's id.
  return ".update_new_" + std::to_string(::getpid()) + ".tmp";
}

const SigningKey& trusted_key() {
  static const SigningKey key;
  return key;
}

std::string version_marker(const std::string& version) {
  // The closing zero byte keeps the marker of 1.0.1 from matching the start of that of 1.0.10. It
  // is added by count because a "\0" literal would append nothing.
  return "talvora-build-version:" + version + std::string(1, '\0');
}

std::string program_header() {
  static const std::string header = read_file("/proc/self/exe").substr(0, 64);
  return header;
}

std::string marked_build(const std::string& version) {
  return program_header() + "talvora " + version + "\n" + version_marker(version) + "\n";
}

std::string later_version(const std::string& version) {
  std::string later = version;
  // "1.0.0" becomes "2.0.0" and "9.4.0" becomes "9.5.0". Nines are passed over so that the length
  // stays the same; a version with no digit below 9 comes back unchanged.
  for (char& c : later) {
    if (c >= '0' && c <= '8') {
      ++c;
      break;
    }
  }
  return later;
}

std::string relabelled(std::string build, const std::string& from, const std::string& to) {
  const std::string old_marker = version_marker(from);
  const std::string new_marker = version_marker(to);
  // The search resumes at the marker just written and moves on because that no longer matches, so
  // `from` and `to` must differ.
  for (std::size_t at = build.find(old_marker); at != std::string::npos;
       at = build.find(old_marker, at)) {
    build.replace(at, old_marker.size(), new_marker);
  }
  return build;
}

void write_file(const fs::path& path, const std::string& bytes) {
  // The temporary stream closes at the end of the statement, so the bytes are written out before
  // the function returns.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// In one read: byte by byte, builds of tens of megabytes take seconds in an
// unoptimised build.
std::string read_file(const fs::path& path) {
  // Opened at its end, so that `tellg` gives the size. A file that cannot be opened reads as
  // empty, and a short read is trimmed to what arrived.
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return {};
  std::string bytes(static_cast<std::size_t>(file.tellg()), '\0');
  file.seekg(0);
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  return bytes;
}

std::string sha256_text(const std::string& bytes) {
  return sha256_hex({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

}  // namespace talvora::updater::testing
