// Kills and interrupts `talvora update` of a large build at random moments:
// after each, the executable's path must hold a whole build, the previous or
// the new one, and that build must run; an interruption (SIGINT, SIGTERM) must
// also leave no staging file. Long; labelled so.

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/loopback_server.h"
#include "support/update_fixture.h"
#include "updater/version_marker.h"

namespace talvora::updater {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::Exchange;
using testing::Finished;
using testing::read_file;
using testing::run_process;
using testing::write_file;

constexpr std::size_t kLargeBuild = 100 * 1024 * 1024;
// Each signal gets 15 turns. As the delay alternates between two ranges and the signal among
// three, every signal meets both ranges.
constexpr int kKills = 45;  // SIGKILL, SIGINT and SIGTERM in turn

class UpdateCrash : public testing::UpdateFixture {};

// Prepares two builds that differ in version and size, times one undisturbed update, then repeats
// the update and signals it at random moments. After each signal it checks the file in place, runs
// it and looks for leftovers.
TEST_F(UpdateCrash, ExecutablePathAlwaysHoldsAWholeRunnableBuild) {
  const fs::path previous_path = folder_ / "previous";
  ASSERT_EQ(
      run_process({TALVORA_STRIP, "--strip-all", "-o", previous_path, TALVORA_TEST_SIGNED_EXE})
          .status,
      0);
  const std::string previous = read_file(previous_path);
  const auto markers = find_version_markers(
      {reinterpret_cast<const unsigned char*>(previous.data()), previous.size()});
  ASSERT_FALSE(markers.empty());

  // The new build: the same program naming a later version, padded with
  // varied bytes (which the loader ignores) to a large size.
  const std::string later = testing::later_version(markers.front());
  // Only the markers change and their length does not, so the program's own bytes keep their
  // offsets and it still runs.
  std::string build = testing::relabelled(previous, markers.front(), later);
  // Seeded anew in each run, so the moments of the kills differ between runs.
  std::mt19937_64 random(std::random_device{}());
  while (build.size() < kLargeBuild) build.push_back(static_cast<char>(random()));

  // Every path gets the build. It is captured by reference, so it must not change from here on;
  // the result of `send` is ignored because a killed client breaks off the download.
  testing::LoopbackServer server(
      [&](const Exchange& e) { e.send(testing::response("HTTP/1.1 200 OK", build)); });
  const fs::path build_path = folder_ / "announced-build";
  write_file(build_path, build);
  // The signing tool prints the announcement on its standard output, which is saved below as the
  // file that each update reads.
  const Finished announced =
      run_process({TALVORA_SIGN_UPDATE, "--unreleased", TALVORA_TEST_SIGNING_KEY, build_path, later,
                   server.url("/talvora")});
  ASSERT_EQ(announced.status, 0) << announced.err;
  fs::remove(build_path);
  const fs::path announcement = folder_ / "announcement.json";
  write_file(announcement, announced.out);

  // Restores the starting state: no staging files, no `talvora.old`, and the previous build in
  // place. Removing a missing file is no error, but `copy_file` fails on an existing target, so
  // the executable is removed first.
  const auto reset = [&] {
    for (const auto& entry : fs::directory_iterator(folder_)) {
      if (entry.path().filename().string().starts_with(".update_")) fs::remove(entry.path());
    }
    fs::remove(folder_ / "talvora.old");
    fs::remove(executable_);
    fs::copy_file(previous_path, executable_);
    fs::permissions(executable_, fs::perms(0755));
  };

  // One whole update first, to know how long one takes and when its staging
  // file (made before the download) is written: half of the kills fall from
  // then on, where the files change.
  reset();
  const auto started = Clock::now();
  const pid_t measured = testing::start_process({executable_, "update", announcement});
  ASSERT_GT(measured, 0);
  // The name contains the id of the updating process, so it is known only once the child has
  // started.
  const fs::path staging = folder_ / (".update_new_" + std::to_string(measured) + ".tmp");
  const auto written = [&] {
    std::error_code missing;
    const std::uintmax_t size = fs::file_size(staging, missing);
    // The file exists, still empty, before the download, so only a size above zero shows that
    // writing has begun.
    return !missing && size > 0;
  };
  // The wait also ends when `talvora.old` appears, in case the staging file came and went between
  // two looks, and after a minute at the latest.
  while (!written() && !fs::exists(folder_ / "talvora.old") &&
         Clock::now() - started < std::chrono::minutes(1)) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const auto staging_at = Clock::now() - started;
  const Finished whole = testing::wait_for(measured);
  const auto duration = Clock::now() - started;
  ASSERT_EQ(whole.status, 0);
  // Compared inside ASSERT_TRUE because ASSERT_EQ would print both builds on a mismatch.
  ASSERT_TRUE(read_file(executable_) == build);

  const auto microseconds = [](Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::microseconds>(d).count();
  };
  // Both ranges run 10% past the measured time, so some signals may come after the update is done.
  // With staging at 1.5 s and an end at 2 s, `anywhere` spans 0 to 2.2 s and `writing` 1.35 to 2.2
  // s.
  std::uniform_int_distribution<long long> anywhere(0, microseconds(duration) * 11 / 10);
  std::uniform_int_distribution<long long> writing(microseconds(staging_at) * 9 / 10,
                                                   microseconds(duration) * 11 / 10);
  int kept_previous = 0;
  int found_new = 0;
  int left_staging = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    reset();
    const pid_t child = testing::start_process({executable_, "update", announcement});
    ASSERT_GT(child, 0);
    const long long at = kill % 2 == 0 ? anywhere(random) : writing(random);
    std::this_thread::sleep_for(std::chrono::microseconds(at));
    // Looked up before the signal is sent, and used only in the printed line.
    const bool staged = fs::exists(folder_ / (".update_new_" + std::to_string(child) + ".tmp"));
    const int signal = kill % 3 == 0 ? SIGKILL : kill % 3 == 1 ? SIGINT : SIGTERM;
    ::kill(child, signal);
    // The child is reaped only here, so its id still belonged to it when the signal was sent, even
    // if it had already ended.
    const Finished ended = testing::wait_for(child);
    // Either the signal ended the update or the update had already succeeded; any other exit
    // status is a failure.
    ASSERT_TRUE(ended.signal == signal || ended.status == 0) << "after kill " << kill;

    ASSERT_TRUE(fs::is_regular_file(executable_)) << "after kill " << kill;
    const std::string in_place = read_file(executable_);
    ASSERT_TRUE(in_place == previous || in_place == build)
        << "after kill " << kill << ": " << in_place.size() << " bytes of neither build";
    ++(in_place == previous ? kept_previous : found_new);
    std::printf("kill %2d (signal %2d) at %5lld ms: %s build in place%s\n", kill, signal, at / 1000,
                in_place == previous ? "previous" : "new", staged ? " (staging file existed)" : "");
    // Matching bytes alone would not show that the file can be executed, for instance that its
    // mode is right, so it is started too.
    const Finished runs = run_process({executable_, "--version"});
    ASSERT_EQ(runs.status, 0) << "after kill " << kill << ": " << runs.err;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      if (!entry.path().filename().string().starts_with(".update_")) continue;
      ++left_staging;
      // SIGKILL cannot be caught, so a staging file may remain after it; after SIGINT or SIGTERM
      // the updater must have removed its own.
      ASSERT_EQ(signal, SIGKILL) << "an interruption left " << entry.path();
    }
  }
  // The factor 1.1 matches the upper end of both delay ranges.
  std::printf(
      "%d kills within %.0f ms of a %zu-byte update (staging file written from %.0f ms on): "
      "previous build "
      "in place %d times, new build %d times; a staging file was left %d times\n",
      kKills, std::chrono::duration<double, std::milli>(duration).count() * 1.1, build.size(),
      std::chrono::duration<double, std::milli>(staging_at).count(), kept_previous, found_new,
      left_staging);
}

}  // namespace
}  // namespace talvora::updater
