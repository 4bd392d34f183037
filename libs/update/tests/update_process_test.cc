// The built program: the version marker it carries, and whole `talvora update`
// runs as processes, which must end with the status that matches what they did.

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/build_headers.h"
#include "support/child_process.h"
#include "support/loopback_server.h"
#include "support/update_fixture.h"
#include "talvora/version.h"
#include "updater/version_marker.h"

namespace talvora::updater {
namespace {

namespace fs = std::filesystem;
using testing::Exchange;
using testing::Finished;
using testing::LoopbackServer;
using testing::read_file;
using testing::run_process;
using testing::write_file;

std::vector<std::string> markers_of(const std::string& bytes) {
  return find_version_markers({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

// A stripped copy of `program` at `to`.
void strip_into(const fs::path& program, const fs::path& to) {
  const Finished stripped = run_process({TALVORA_STRIP, "--strip-all", "-o", to, program});
  ASSERT_EQ(stripped.status, 0) << stripped.err;
}

class UpdateProcess : public testing::UpdateFixture {
 protected:
  // The announcement of `build` at `url`, written by the release script with
  // the key the test program trusts.
  fs::path announce(const std::string& build, const std::string& version, const std::string& url) {
    const fs::path build_path = folder_ / "announced-build";
    write_file(build_path, build);
    const Finished signed_run = run_process({TALVORA_SIGN_UPDATE, "--unreleased", "--any-format",
                                             TALVORA_TEST_SIGNING_KEY, build_path, version, url});
    EXPECT_EQ(signed_run.status, 0) << signed_run.err;
    const fs::path announcement = folder_ / "announcement.json";
    write_file(announcement, signed_run.out);
    fs::remove(build_path);
    return announcement;
  }
};

TEST_F(UpdateProcess, BuiltProgramCarriesTheProjectVersionAlsoWhenStripped) {
  const fs::path stripped = folder_ / "stripped";
  strip_into(TALVORA_EXE, stripped);
  for (const fs::path& program : {fs::path(TALVORA_EXE), stripped}) {
    SCOPED_TRACE(program);
    const std::vector<std::string> versions = markers_of(read_file(program));
    ASSERT_FALSE(versions.empty());
    for (const std::string& version : versions) EXPECT_EQ(version, kVersion);
  }
}

// The built program as the downloaded bytes, offered to an updater that runs
// an earlier version, is accepted as the project's version.
TEST_F(UpdateProcess, BuiltProgramIsAcceptedAsTheProjectVersion) {
  const fs::path stripped = folder_ / "stripped";
  strip_into(TALVORA_EXE, stripped);
  for (const fs::path& program : {fs::path(TALVORA_EXE), stripped}) {
    SCOPED_TRACE(program);
    const std::string build = read_file(program);
    LoopbackServer server(
        [&](const Exchange& e) { e.send(testing::response("HTTP/1.1 200 OK", build)); });
    auto context = make_context();
    context->running_version = "0.0.1";
    err_.str("");
    EXPECT_TRUE(run(context, signed_announcement(std::string(kVersion), server.url("/t"), build)));
    EXPECT_EQ(err_.str(), "");
    EXPECT_EQ(read_file(executable_), build);
  }
}

// Many runs in a row, each against the runtime's end: a thread left behind
// shows as a crash or a sanitizer report at exit.
TEST_F(UpdateProcess, ManyFailingUpdatesAllEndWithStatusOne) {
  const fs::path program = folder_ / "talvora";
  fs::copy_file(TALVORA_EXE, program, fs::copy_options::overwrite_existing);
  const std::string url = "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/x";
  const fs::path announcement = folder_ / "announcement.json";
  write_file(announcement, R"({"version_available": "99.0.0", "download_url": ")" + url +
                               R"(", "sha256": "00", "signature_hex": "00"})");
  const std::string expected_err =
      "[OTA UPDATER] Background download failed: Failed to send update download request\n";
  std::map<std::string, int> endings;
  for (int run = 0; run < 200; ++run) {
    const Finished finished = run_process({program, "update", announcement});
    if (finished.status == 1 && finished.err == expected_err) {
      ++endings["status 1"];
    } else {
      ++endings["status " + std::to_string(finished.status) + ", signal " +
                std::to_string(finished.signal) + ": " + finished.err];
    }
  }
  EXPECT_EQ(endings, (std::map<std::string, int>{{"status 1", 200}}));
}

class SignedProgram : public UpdateProcess {
 protected:
  void SetUp() override {
    UpdateProcess::SetUp();
    strip_into(TALVORA_TEST_SIGNED_EXE, folder_ / "previous");
    previous_build_ = read_file(folder_ / "previous");
    // A build that runs here: the previous one, naming the later version.
    new_build_ = testing::relabelled(previous_build_, std::string(kVersion), later());
    server_ = std::make_unique<LoopbackServer>(
        [this](const Exchange& e) { e.send(testing::response("HTTP/1.1 200 OK", new_build_)); });
    announcement_ = announce(new_build_, later(), server_->url("/talvora"));
  }

  static std::string later() { return testing::later_version(std::string(kVersion)); }

  // The folder as before an update: the previous build in place, nothing beside.
  void reset() {
    fs::remove(folder_ / "talvora.old");
    fs::remove(executable_);
    fs::copy_file(folder_ / "previous", executable_);
    fs::permissions(executable_, fs::perms(0755));
  }

  std::string new_build_;
  std::unique_ptr<LoopbackServer> server_;
  fs::path announcement_;
};

TEST_F(SignedProgram, ManySuccessfulUpdatesAllEndWithStatusZero) {
  // What matters here is the end of each run, not the size of the build.
  new_build_ = testing::relabelled(read_file(TALVORA_SMALL_BUILD_FIXTURE), std::string(kVersion),
                                   later());
  announcement_ = announce(new_build_, later(), server_->url("/talvora"));
  std::map<std::string, int> endings;
  for (int run = 0; run < 50; ++run) {
    reset();
    const Finished finished = run_process({executable_, "update", announcement_});
    const bool swapped = read_file(executable_) == new_build_ &&
                         read_file(folder_ / "talvora.old") == previous_build_;
    if (finished.status == 0 && finished.err.empty() && swapped) {
      ++endings["swapped, status 0"];
    } else {
      ++endings[(swapped ? "swapped" : "not swapped") + std::string(", status ") +
                std::to_string(finished.status) + ", signal " + std::to_string(finished.signal) +
                ": " + finished.err];
    }
  }
  EXPECT_EQ(endings, (std::map<std::string, int>{{"swapped, status 0", 50}}));
}

TEST_F(SignedProgram, SecondUpdateFailsAtOnceWhileOneHoldsTheFolder) {
  reset();
  // This test stands for the update that is running.
  const int folder = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  ASSERT_EQ(::flock(folder, LOCK_EX | LOCK_NB), 0);
  const Finished refused = run_process({executable_, "update", announcement_});
  ::close(folder);

  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "[OTA UPDATER] Background download failed: Another update is already running in " +
                folder_.string() + "\n");
  EXPECT_TRUE(server_->paths().empty());
  EXPECT_EQ(read_file(executable_), previous_build_);
  EXPECT_FALSE(fs::exists(folder_ / "talvora.old"));
}

// The update's temporary files in the folder.
std::vector<std::string> temporaries_in(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".update_")) found.push_back(name);
  }
  return found;
}

// A folder that takes no new file is refused before the build is requested,
// by a line that names the folder (the staging file was never made). The
// folder is made immutable: the tests run as root, whom permissions do not
// stop.
TEST_F(SignedProgram, FolderThatTakesNoNewFileIsRefusedBeforeTheDownload) {
  reset();
  if (run_process({"/usr/bin/chattr", "+i", folder_}).status != 0) {
    GTEST_SKIP() << "the file system here cannot make a folder immutable";
  }
  const Finished refused = run_process({executable_, "update", announcement_});
  run_process({"/usr/bin/chattr", "-i", folder_});

  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "[OTA UPDATER] Background download failed: Failed to write new binary to staging "
            "path: cannot create a file in " +
                folder_.string() + ": Operation not permitted\n");
  EXPECT_TRUE(server_->paths().empty());
  EXPECT_EQ(read_file(executable_), previous_build_);
  EXPECT_EQ(temporaries_in(folder_), std::vector<std::string>{});
}

// A body sent slowly: `size` bytes in `pieces` pieces, `pause_ms` apart.
LoopbackServer::Respond trickling(const std::string& body, int pieces, int pause_ms) {
  return [body, pieces, pause_ms](const Exchange& e) {
    if (!e.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"))
      return;
    const std::size_t piece = body.size() / static_cast<std::size_t>(pieces) + 1;
    for (std::size_t at = 0; at < body.size(); at += piece) {
      std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
      if (!e.send(std::string_view(body).substr(at, piece))) return;
    }
  };
}

// Ctrl+C, SIGTERM and SIGHUP while the build downloads: one line names the
// interruption, the process ends by the signal (the shell sees 130, 143,
// 129), and nothing is left beside the unchanged executable.
TEST_F(SignedProgram, InterruptedDownloadEndsByTheSignalAndLeavesNothing) {
  std::atomic<int> requests{0};
  LoopbackServer slow([&](const Exchange& e) {
    ++requests;
    e.send("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\nfirst bytes");
    e.wait_for_close(20'000);
  });
  const fs::path announcement = announce(new_build_, later(), slow.url("/talvora"));
  const std::pair<int, const char*> signals[] = {
      {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
  for (const auto& [signal, name] : signals) {
    SCOPED_TRACE(name);
    reset();
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    const int before = requests;
    const pid_t child =
        testing::start_process({executable_, "update", announcement}, ::fileno(err));
    ASSERT_GT(child, 0);
    for (int waited = 0; requests == before && waited < 2000; ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(child, signal);
    const Finished finished = testing::wait_for(child);
    std::string text(4096, '\0');
    std::rewind(err);
    text.resize(std::fread(text.data(), 1, text.size(), err));
    std::fclose(err);

    EXPECT_EQ(finished.signal, signal);
    EXPECT_EQ(text, std::string("[OTA UPDATER] Update interrupted by ") + name +
                        "; the executable was left unchanged\n");
    EXPECT_EQ(read_file(executable_), previous_build_);
    EXPECT_EQ(temporaries_in(folder_), std::vector<std::string>{});
  }
}

// Interruptions that fall while the staging file is being written: it is
// deleted, and the executable holds a whole build.
TEST_F(SignedProgram, InterruptionWhileTheStagingFileIsWrittenDeletesIt) {
  std::string build = new_build_;
  build.resize(96 * 1024 * 1024, '#');
  LoopbackServer server(
      [&](const Exchange& e) { e.send(testing::response("HTTP/1.1 200 OK", build)); });
  const fs::path announcement = announce(build, later(), server.url("/talvora"));
  int hit = 0;
  for (int attempt = 0; attempt < 10 && hit < 3; ++attempt) {
    reset();
    const int signal = attempt % 2 == 0 ? SIGINT : SIGTERM;
    const pid_t child = testing::start_process({executable_, "update", announcement});
    ASSERT_GT(child, 0);
    const fs::path staging = folder_ / (".update_new_" + std::to_string(child) + ".tmp");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The staging file exists from before the download; it is written after.
    const auto written = [&] {
      std::error_code missing;
      const std::uintmax_t size = fs::file_size(staging, missing);
      return !missing && size > 0;
    };
    bool staged = false;
    while (!(staged = written()) && !fs::exists(folder_ / "talvora.old") &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ::kill(child, signal);
    const Finished finished = testing::wait_for(child);
    if (staged && finished.signal == signal) ++hit;

    EXPECT_TRUE(finished.signal == signal || finished.status == 0);
    const std::string in_place = read_file(executable_);
    EXPECT_TRUE(in_place == previous_build_ || in_place == build);
    EXPECT_EQ(temporaries_in(folder_), std::vector<std::string>{});
  }
  EXPECT_GT(hit, 0) << "no interruption fell while the staging file was written";
}

// On a terminal, a progress line is redrawn in place while the body arrives,
// and erased before the next line.
TEST_F(SignedProgram, ProgressLineIsDrawnOnATerminalAndErased) {
  // Whole megabytes, at least 2: padding after the image keeps it a build
  // that runs.
  constexpr std::size_t kMegabyte = 1024 * 1024;
  const std::size_t megabytes = std::max<std::size_t>(2, new_build_.size() / kMegabyte + 1);
  std::string build = new_build_;
  build.resize(megabytes * kMegabyte, '#');
  LoopbackServer server(trickling(build, 8, 150));
  const fs::path announcement = announce(build, later(), server.url("/talvora"));
  reset();
  int terminal = -1;
  int device = -1;
  ASSERT_EQ(::openpty(&terminal, &device, nullptr, nullptr, nullptr), 0);
  const pid_t child = testing::start_process({executable_, "update", announcement}, device);
  ::close(device);
  ASSERT_GT(child, 0);
  std::string shown;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(terminal, buffer, sizeof buffer)) > 0) {
    shown.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(terminal);
  const Finished finished = testing::wait_for(child);

  EXPECT_EQ(finished.status, 0);
  EXPECT_EQ(read_file(executable_), build);
  const std::regex frame("\r\\[OTA UPDATER\\] Downloading: [0-9]+\\.[0-9] MB of " +
                         std::to_string(megabytes) +
                         "\\.0 MB \\([0-9]+%\\), "
                         "[0-9]+\\.[0-9] (KB|MB)/s(, [0-9]+:[0-9]{2} left)?\x1b\\[K");
  const auto frames = std::distance(std::sregex_iterator(shown.begin(), shown.end(), frame),
                                    std::sregex_iterator());
  EXPECT_GE(frames, 2) << shown;
  EXPECT_LE(frames, 12) << shown;
  EXPECT_TRUE(shown.ends_with("\r\x1b[K")) << shown;
  EXPECT_EQ(std::regex_replace(shown, frame, ""), "\r\x1b[K");
}

// The processor of the program under test, from its own ELF header, and the
// other one that talvora is built for.
std::uint16_t machine_of(const std::string& build) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(build.at(18)) |
                                    static_cast<unsigned char>(build.at(19)) << 8);
}
std::string machine_name(std::uint16_t machine) {
  return machine == testing::kElfAArch64 ? "AArch64" : "x86-64";
}
std::uint16_t foreign_machine(std::uint16_t own) {
  return own == testing::kElfAArch64 ? testing::kElfX86_64 : testing::kElfAArch64;
}

// Builds that cannot run here, each refused after every other check and
// before the executable or its backup is touched: status 1, the same
// progress lines as ever, one line that says why, nothing left behind.
class BuildThatCannotRunHere : public SignedProgram {
 protected:
  // The reason that the refusal's one line gives.
  std::string refusal_of(const std::string& build) {
    LoopbackServer server(
        [&](const Exchange& e) { e.send(testing::response("HTTP/1.1 200 OK", build)); });
    const std::string url = server.url("/talvora");
    const fs::path announcement = announce(build, later(), url);
    reset();
    const Finished run = run_process({executable_, "update", announcement});

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "[OTA UPDATER] Securely downloading update binary v" + later() + " from " +
                           url + "\n[OTA UPDATER] SHA-256 integrity verified successfully for v" +
                           later() + " (" + std::to_string(build.size()) + " bytes)\n");
    EXPECT_EQ(read_file(executable_), previous_build_);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"announcement.json", "previous", "talvora"}));
    const std::string lead = "[OTA UPDATER] Failed to apply binary swap: ";
    EXPECT_TRUE(run.err.starts_with(lead)) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(run.err.ends_with(" (nothing was changed)\n")) << run.err;
    if (!run.err.starts_with(lead) || run.err.empty()) return run.err;
    return run.err.substr(lead.size(), run.err.size() - lead.size() - 1);
  }

  std::string own_platform() const { return "Linux " + machine_name(machine_of(previous_build_)); }
};

TEST_F(BuildThatCannotRunHere, WindowsExecutableIsRefused) {
  const std::string build = testing::pe_header() + testing::version_marker(later());
  EXPECT_EQ(refusal_of(build),
            "The new build cannot run here: the build is a Windows x86-64 executable, and this "
            "talvora runs on " +
                own_platform() + " (nothing was changed)");
}

// This very build with the other processor's number in its header.
TEST_F(BuildThatCannotRunHere, ElfOfTheOtherProcessorIsRefused) {
  const std::uint16_t foreign = foreign_machine(machine_of(previous_build_));
  std::string build = new_build_;
  build[18] = static_cast<char>(foreign & 0xff);
  build[19] = static_cast<char>(foreign >> 8);
  EXPECT_EQ(refusal_of(build), "The new build cannot run here: the build is a Linux " +
                                   machine_name(foreign) +
                                   " executable, and this talvora runs on " + own_platform() +
                                   " (nothing was changed)");
}

// This very build, needing a C library that no system has.
TEST_F(BuildThatCannotRunHere, BuildNeedingAMissingLibraryIsRefused) {
  std::string build = new_build_;
  const std::string needed("libc.so.6\0", 10);
  const std::size_t at = build.find(needed);
  ASSERT_NE(at, std::string::npos);
  for (std::size_t found = at; found != std::string::npos; found = build.find(needed, found)) {
    build.replace(found, needed.size(), std::string("libc.so.9\0", 10));
  }
  const std::string reason = refusal_of(build);
  EXPECT_TRUE(
      reason.starts_with("The new build did not start: run with --version, it ended with "
                         "exit status 127; its first line on standard error: \""))
      << reason;
  EXPECT_NE(reason.find("libc.so.9"), std::string::npos) << reason;
}

TEST_F(BuildThatCannotRunHere, ProgramThatExitsOneIsRefused) {
  const std::string build =
      testing::relabelled(read_file(TALVORA_BUILD_FIXTURE), std::string(kVersion), later());
  const std::vector<std::string> markers = markers_of(build);
  ASSERT_FALSE(markers.empty());
  for (const std::string& marker : markers) ASSERT_EQ(marker, later());
  EXPECT_EQ(refusal_of(build),
            "The new build did not start: run with --version, it ended with exit status 1; its "
            "first line on standard error: \"build_fixture: this build does not start\" (nothing "
            "was changed)");
}

}  // namespace
}  // namespace talvora::updater
