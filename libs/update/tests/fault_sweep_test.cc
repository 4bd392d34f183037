// Makes each system call of a normal `talvora update` fail in turn, at each
// of its occurrences, with errors from a table (through strace's fault
// injection), and checks after every run that the files and the printed
// outcome agree: the executable holds the previous or the new build byte for
// byte, the backup is whole, no temporary file is left, and success is
// printed exactly when the swap happened.

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/loopback_server.h"
#include "support/update_fixture.h"
#include "talvora/version.h"

namespace talvora::updater {
namespace {

namespace fs = std::filesystem;
using testing::Exchange;
using testing::Finished;
using testing::read_file;
using testing::run_process;
using testing::write_file;

constexpr const char* kSystemCalls[] = {
    "openat",   "read",   "write",  "close",     "newfstatat", "fstat",     "fsync",    "fchmod",
    "link",     "rename", "unlink", "flock",     "readlink",   "socket",    "connect",  "sendto",
    "recvfrom", "poll",   "clone3", "getrandom", "mmap",       "fallocate", "ftruncate"};
constexpr const char* kErrors[] = {"EIO", "ENOSPC", "EACCES", "EPERM", "EINTR", "EAGAIN", "ENOMEM"};
// The calls whose every occurrence meets every error: those of the swap.
constexpr const char* kSwapCalls[] = {"fsync", "fchmod", "link", "rename", "unlink", "flock"};

// Calls that the dynamic loader makes before the program's own code runs.
const std::string kLoaderCalls[] = {"openat", "read", "close", "newfstatat",
                                    "fstat",  "mmap", "write"};

const std::string kEarlierBackup = "an earlier backup\n";

class FaultSweep : public testing::UpdateFixture {
 protected:
  void SetUp() override {
    UpdateFixture::SetUp();
    site_ = folder_ / "site";
    fs::create_directory(site_);
    executable_ = site_ / "talvora";
    const Finished stripped = run_process(
        {TALVORA_STRIP, "--strip-all", "-o", folder_ / "previous", TALVORA_TEST_SIGNED_EXE});
    ASSERT_EQ(stripped.status, 0) << stripped.err;
    previous_build_ = read_file(folder_ / "previous");
  }

  void reset() {
    for (const auto& entry : fs::directory_iterator(site_)) fs::remove_all(entry.path());
    fs::copy_file(folder_ / "previous", executable_);
    fs::permissions(executable_, fs::perms(0755));
    write_file(site_ / "talvora.old", kEarlierBackup);
  }

  std::map<std::string, std::string> site_files() const {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::directory_iterator(site_)) {
      found[entry.path().filename().string()] =
          entry.is_regular_file() ? read_file(entry.path()) : "<not a file>";
    }
    return found;
  }

  fs::path site_;
};

// Occurrences of each call per thread in a normal run: the most any thread made.
std::map<std::string, int> occurrences(const std::string& trace) {
  std::map<std::string, std::map<std::string, int>> per_thread;
  const std::regex call(R"(^(\d+) +([a-z0-9_]+)\()");
  std::istringstream lines(trace);
  std::string line;
  std::smatch match;
  while (std::getline(lines, line)) {
    if (std::regex_search(line, match, call)) ++per_thread[match[2]][match[1]];
  }
  std::map<std::string, int> most;
  for (const auto& [name, threads] : per_thread) {
    for (const auto& [thread, count] : threads) most[name] = std::max(most[name], count);
  }
  return most;
}

TEST_F(FaultSweep, EveryFailingSystemCallIsToldTrulyAndLosesNothing) {
  const std::string later = testing::later_version(std::string(kVersion));
  // A build that runs here: the previous one, naming the later version.
  const std::string build = testing::relabelled(previous_build_, std::string(kVersion), later);
  testing::LoopbackServer server(
      [&](const Exchange& e) { e.send(testing::response("HTTP/1.1 200 OK", build)); });
  write_file(folder_ / "build", build);
  const Finished announced =
      run_process({TALVORA_SIGN_UPDATE, "--unreleased", "--any-format", TALVORA_TEST_SIGNING_KEY,
                   folder_ / "build", later, server.url("/talvora")});
  ASSERT_EQ(announced.status, 0) << announced.err;
  const fs::path announcement = folder_ / "announcement.json";
  write_file(announcement, announced.out);
  const std::string success =
      "[OTA UPDATER] Atomic binary swap successful. Updated binary in place: " +
      executable_.string() + "\n";

  std::string traced;
  for (const char* name : kSystemCalls) traced += std::string(traced.empty() ? "" : ",") + name;
  reset();
  const fs::path trace = folder_ / "trace";
  const Finished normal = run_process({"/usr/bin/strace", "-f", "-qq", "-o", trace, "-e",
                                       "trace=" + traced, executable_, "update", announcement});
  ASSERT_EQ(normal.status, 0) << normal.err;
  ASSERT_EQ(read_file(executable_), build);
  const std::map<std::string, int> counts = occurrences(read_file(trace));

  struct Fault {
    std::string call;
    int when;
    std::string error;
  };
  std::vector<Fault> faults;
  std::size_t rotation = 0;
  for (const auto& [call, count] : counts) {
    const bool swap_call =
        std::find_if(std::begin(kSwapCalls), std::end(kSwapCalls),
                     [&](const char* c) { return call == c; }) != std::end(kSwapCalls);
    for (int when = 1; when <= count; ++when) {
      if (swap_call) {
        for (const char* error : kErrors) faults.push_back({call, when, error});
      } else {
        faults.push_back({call, when, kErrors[rotation++ % std::size(kErrors)]});
      }
    }
  }
  std::printf("%zu runs over %zu system calls\n", faults.size(), counts.size());

  std::map<std::string, int> outcomes;
  for (const Fault& fault : faults) {
    const std::string name = fault.call + ":" + fault.error + ":when=" + std::to_string(fault.when);
    SCOPED_TRACE(name);
    reset();
    const Finished run = run_process(
        {"/usr/bin/timeout", "-s", "KILL", "60", "/usr/bin/strace", "-f", "-qq", "-o", "/dev/null",
         "-e", "trace=" + fault.call, "-e",
         "inject=" + fault.call + ":error=" + fault.error + ":when=" + std::to_string(fault.when),
         executable_, "update", announcement});
    ASSERT_NE(run.signal, SIGKILL) << "hung";
    ASSERT_NE(run.status, 137) << "hung";

    const std::map<std::string, std::string> files = site_files();
    const std::string in_place = files.count("talvora") ? files.at("talvora") : "<missing>";
    const std::string backup = files.count("talvora.old") ? files.at("talvora.old") : "<missing>";
    ASSERT_EQ(files.size(), 2u) << "a file was left beside the executable";
    ASSERT_TRUE(in_place == previous_build_ || in_place == build) << "neither build in place";
    ASSERT_EQ(fs::status(executable_).permissions(), fs::perms(0755));
    const bool swapped = in_place == build;
    const bool said_success = run.out.find(success) != std::string::npos;
    if (swapped) {
      ASSERT_EQ(backup, previous_build_);
      ASSERT_EQ(run.status, 0) << run.err;
      // Only a write that cannot be retried may lose the line.
      if (!said_success) {
        ASSERT_TRUE(fault.call == "write" && fault.error != "EINTR" && fault.error != "EAGAIN")
            << run.out;
      }
      ++outcomes["swapped"];
    } else {
      ASSERT_TRUE(backup == kEarlierBackup || backup == previous_build_);
      ASSERT_NE(run.status, 0);
      ASSERT_FALSE(said_success);
      // A line on standard error says why. Only a call that the loader also
      // makes before the program starts (or the write of the line itself) can
      // end it silently.
      if (run.err.empty()) {
        ASSERT_NE(std::find(std::begin(kLoaderCalls), std::end(kLoaderCalls), fault.call),
                  std::end(kLoaderCalls))
            << "status " << run.status << ", nothing said";
        ++outcomes["refused before the program started (status " + std::to_string(run.status) +
                   ", signal " + std::to_string(run.signal) + ")"];
      } else {
        // Counted by the line's start, without the folder's random name.
        const std::string line = std::regex_replace(run.err.substr(0, run.err.find('\n')),
                                                    std::regex("/tmp/[^ ]*"), "<path>");
        ++outcomes["refused: " + line.substr(0, 110)];
      }
    }
  }
  for (const auto& [outcome, count] : outcomes) std::printf("%5d  %s\n", count, outcome.c_str());
}

}  // namespace
}  // namespace talvora::updater
