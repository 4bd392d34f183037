// The checks that a build runs here before it is swapped in: the refusal
// lines for each way a start can fail, the refusal's effect on the folder,
// and the platform's run of a build against small scripts.

#include "updater/build_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "support/build_headers.h"
#include "support/update_fixture.h"
#include "updater/apply_update.h"
#include "updater/build_start.h"
#include "updater/sha256.h"

namespace talvora::updater {
namespace {

namespace fs = std::filesystem;
using Ending = BuildStart::Ending;

// One made-up outcome of a run and the exact text it must lead to. The rows fill BuildStart by
// position: ending, start error, exit status or signal number, signal name, standard output,
// standard error.
struct StartCase {
  const char* name;
  BuildStart start;
  std::string refusal;  // empty: accepted
};

TEST(BuildStartCheck, EachEndingIsToldWithWhatTheBuildWroteOnStandardError) {
  const std::string lead = "The new build did not start: run with --version, it ";
  const std::string unchanged = " (nothing was changed)";
  // The rows also fix which fact is told when several are present. The signal row holds a good
  // version line, yet the signal is reported; the row with exit status 2 has a wrong line on
  // standard output, yet the status is reported. Standard error is quoted up to its first line
  // feed, so "second line" is dropped, while a carriage return within the line stays and shows as
  // \r.
  const std::vector<StartCase> cases = {
      {"its version", {Ending::Exited, {}, 0, {}, "talvora 1.2.0\n", {}}, ""},
      {"its version, Windows line end", {Ending::Exited, {}, 0, {}, "talvora 1.2.0\r\n", {}}, ""},
      {"exit 1",
       {Ending::Exited, {}, 1, {}, "", "fixture: failing on purpose\nsecond line\n"},
       lead +
           "ended with exit status 1; its first line on standard error: "
           "\"fixture: failing on purpose\"" +
           unchanged},
      {"missing library",
       {Ending::Exited, {}, 127, {}, "", "x: error while loading shared libraries: libc.so.9\n"},
       lead +
           "ended with exit status 127; its first line on standard error: "
           "\"x: error while loading shared libraries: libc.so.9\"" +
           unchanged},
      {"Windows status",
       {Ending::Exited, {}, 0xC0000135ul, {}, "", ""},
       lead + "ended with exit status 0xC0000135" + unchanged},
      {"signal",
       {Ending::Signalled, {}, 11, "SIGSEGV", "talvora 1.2.0\n", ""},
       lead + "was ended by signal 11 (SIGSEGV)" + unchanged},
      {"signal without a name",
       {Ending::Signalled, {}, 40, "", "", ""},
       lead + "was ended by signal 40" + unchanged},
      {"hang",
       {Ending::TimedOut, {}, 0, {}, "", "still loading\n"},
       lead +
           "did not finish within 10 seconds; its first line on standard error: "
           "\"still loading\"" +
           unchanged},
      {"not started",
       {Ending::NotStarted, std::make_error_code(std::errc::permission_denied), 0, {}, {}, {}},
       "The new build did not start: it could not be run: Permission denied" + unchanged},
      {"another program",
       {Ending::Exited, {}, 0, {}, "usage: other [options]\n", ""},
       lead + "printed \"usage: other [options]\" where \"talvora <version>\" was expected" +
           unchanged},
      {"nothing printed",
       {Ending::Exited, {}, 0, {}, "", ""},
       lead + "printed nothing where \"talvora <version>\" was expected" + unchanged},
      {"talvora without a space",
       {Ending::Exited, {}, 0, {}, "talvora\n", ""},
       lead + "printed \"talvora\" where \"talvora <version>\" was expected" + unchanged},
      {"control bytes and bad UTF-8 escaped",
       {Ending::Exited, {}, 2, {}, "\x1b[2J\n", "\x1b[31mred\r\xff\"q\"\\\n"},
       lead +
           "ended with exit status 2; its first line on standard error: "
           "\"\\e[31mred\\r\\xff\\\"q\\\"\\\\\"" +
           unchanged},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateSite site;
    // Stands in for the platform's run and ignores the path, so no process starts here. It
    // captures the row by reference, which holds because the site lives no longer than this pass
    // of the loop.
    site.start_build = [&](const fs::path&) { return c.start; };
    const VoidResult checked = check_build_starts("build", site);
    // Acceptance is mapped to the empty string, so one comparison covers both results and a
    // refusal is compared to its last character.
    EXPECT_EQ(checked ? std::string() : checked.error().message, c.refusal);
  }
}

class BuildRefusal : public testing::UpdateFixture {
 protected:
  // The span points into the string and owns nothing. A temporary may be passed, but just for use
  // within the same full expression.
  std::span<const unsigned char> bytes_of(const std::string& text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
  }
};

// A refused build leaves the executable as it was and nothing beside it; the
// staged file that was run is gone.
TEST_F(BuildRefusal, ARefusedBuildLeavesTheFolderAsItWas) {
  // Two builds refused at different stages: the first gets as far as being run and exits with 1,
  // the second carries a Windows header and must be turned away before any run.
  const std::string started = testing::marked_build("1.0.1");
  const std::string windows = testing::pe_header() + testing::version_marker("1.0.1");
  fs::path ran;
  auto context = make_context();
  // If the Windows build ever reached this callback, the comparison of the staged bytes with the
  // first build would fail. EXPECT is needed here because ASSERT returns without a value, which a
  // callback returning BuildStart does not allow.
  context->site.start_build = [&](const fs::path& staged) {
    ran = staged;
    EXPECT_EQ(testing::read_file(staged), started);
    return BuildStart{Ending::Exited, {}, 1, {}, "", "no\n"};
  };
  // Taken once, before both builds, so the second comparison would also show anything the first
  // refusal had left behind.
  const std::map<std::string, std::string> before = files();
  for (const std::string* build : {&started, &windows}) {
    // The digest is computed from the very bytes passed in, so a digest mismatch cannot be the
    // reason for the refusal.
    const VoidResult applied =
        apply_update(bytes_of(*build), sha256_hex(bytes_of(*build)), context->site);
    ASSERT_FALSE(applied);
    EXPECT_EQ(files(), before);
  }
  // Still the path from the first build, since the second does not get this far. An empty path
  // here would mean that nothing was run at all.
  EXPECT_EQ(ran, folder_ / staging_name());
}

TEST_F(BuildRefusal, TheRunningProgramsOwnFormatDecides) {
  auto context = make_context();
  const std::string build = testing::pe_header() + testing::version_marker("1.0.1");
  const VoidResult applied =
      apply_update(bytes_of(build), sha256_hex(bytes_of(build)), context->site);
  ASSERT_FALSE(applied);
  const std::string own = fs::read_symlink("/proc/self/exe").string();
  // Only the start of the message is compared, because the processor named after "Linux " depends
  // on the machine that runs the test.
  EXPECT_TRUE(applied.error().message.starts_with(
      "The new build cannot run here: the build is a Windows x86-64 executable, and this "
      "talvora runs on Linux "))
      << applied.error().message;

  // Replaces the installed executable with a script, so the format to compare against is now the
  // unknown one. The same context is used again, so the update has to look at the file as it is at
  // the time of the call.
  testing::write_file(executable_, "#!/bin/sh\n");
  // marked_build is called twice and must give equal bytes both times, or the digest would not
  // belong to the build.
  const VoidResult unknown =
      apply_update(bytes_of(testing::marked_build("1.0.1")),
                   sha256_hex(bytes_of(testing::marked_build("1.0.1"))), context->site);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message,
            "The new build cannot be checked: this talvora's own "
            "executable " +
                executable_.string() +
                " is not an executable of a known system (nothing was "
                "changed)");
  // The one file is the executable itself; the staged build must not remain beside it.
  EXPECT_EQ(files().size(), 1u);
}

// The platform's run, against small scripts in place of builds.
class RunBuildOnce : public testing::UpdateFixture {
 protected:
  // The name is fixed, so each call overwrites the script before it: a test can hold one script at
  // a time and must finish its run before writing the next.
  fs::path script(const std::string& body) {
    const fs::path path = folder_ / ".update_new_1.tmp";
    testing::write_file(path, "#!/bin/sh\n" + body + "\n");
    fs::permissions(path, fs::perms(0755));
    return path;
  }
};

TEST_F(RunBuildOnce, EndingsAndFirstBytesOfBothStreams) {
  struct Case {
    const char* body;
    Ending ending;
    unsigned long code;
    std::string output;
    std::string error_output;
  };
  // The first row echoes its argument, which shows that the build is started with --version. The
  // third reads standard input: an empty line and status 1 from read mean it met end of file at
  // once instead of waiting for a terminal. The last shows that output written before a signal is
  // kept.
  const Case cases[] = {
      {"echo \"talvora $1\"", Ending::Exited, 0, "talvora --version\n", ""},
      {"echo oops >&2; exit 3", Ending::Exited, 3, "", "oops\n"},
      {"read line; echo \"talvora [$line] $?\"", Ending::Exited, 0, "talvora [] 1\n", ""},
      {"echo partial; kill -SEGV $$", Ending::Signalled, 11, "partial\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const BuildStart start = run_build_once(script(c.body), std::chrono::seconds(10));
    EXPECT_EQ(start.ending, c.ending);
    EXPECT_EQ(start.code, c.code);
    EXPECT_EQ(start.output, c.output);
    EXPECT_EQ(start.error_output, c.error_output);
    if (c.ending == Ending::Signalled) {
      EXPECT_EQ(start.signal_name, "SIGSEGV");
    }
  }
}

// Megabytes on both streams block neither side; only the first bytes are kept.
TEST_F(RunBuildOnce, LargeOutputOnBothStreamsIsReadAndDropped) {
  // Three million bytes exceed what a pipe holds by default, so the script reaches exit 4 only if
  // both streams are read to the end. A reader that stopped at its limit would leave the script
  // blocked until the deadline, and the ending would be TimedOut.
  const BuildStart start = run_build_once(
      script("head -c 3000000 /dev/zero | tr '\\0' a; head -c 3000000 /dev/zero >&2; exit 4"),
      std::chrono::seconds(10));
  EXPECT_EQ(start.ending, Ending::Exited);
  EXPECT_EQ(start.code, 4u);
  // One byte more than the limit is kept, on both streams.
  EXPECT_EQ(start.output, std::string(kStartLineLimit + 1, 'a'));
  EXPECT_EQ(start.error_output.size(), kStartLineLimit + 1);
}

// At the deadline the build is killed and reaped; a program it left behind
// holding the streams does not hold up the check either.
TEST_F(RunBuildOnce, HangIsKilledAtTheDeadlineAndALeftoverDoesNotHoldTheCheck) {
  // exec puts sleep in the shell's own process, so killing that process leaves no child behind.
  const fs::path hang = script("echo starting >&2; exec sleep 30");
  const auto before = std::chrono::steady_clock::now();
  const BuildStart start = run_build_once(hang, std::chrono::milliseconds(300));
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_EQ(start.ending, Ending::TimedOut);
  EXPECT_EQ(start.error_output, "starting\n");
  // A generous bound for slow machines, yet far below the 30 seconds that waiting for the sleep
  // would take.
  EXPECT_LT(took, std::chrono::seconds(5));

  const auto again = std::chrono::steady_clock::now();
  // The shell exits right after echo, while the background sleep keeps both inherited streams open
  // for 2 seconds. Waiting for end of file would therefore overrun the 1500 milliseconds allowed
  // below.
  const BuildStart left =
      run_build_once(script("sleep 2 & echo talvora 1.0.1"), std::chrono::seconds(10));
  EXPECT_EQ(left.ending, Ending::Exited);
  EXPECT_EQ(left.output, "talvora 1.0.1\n");
  EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::milliseconds(1500));
}

// A file still open for writing somewhere (a child forked before the staging
// file was closed) cannot be run for that moment: the run is tried again.
TEST_F(RunBuildOnce, AFileBrieflyOpenForWritingStillStarts) {
  const fs::path path = script("echo talvora 1.0.1");
  // Linux refuses to execute a file that is open for writing, so the first attempts fail while
  // this descriptor exists.
  const int writer = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  std::thread closer([writer] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::close(writer);
  });
  const BuildStart start = run_build_once(path, std::chrono::seconds(10));
  // Joined before the checks: destroying a thread that is still joinable ends the whole process.
  closer.join();
  EXPECT_EQ(start.ending, Ending::Exited) << start.error.message();
  EXPECT_EQ(start.output, "talvora 1.0.1\n");
}

TEST_F(RunBuildOnce, AFileThatIsNoProgramIsNotStarted) {
  const fs::path path = folder_ / "garbage";
  // Neither an ELF header nor a "#!" line, so the kernel has no way to load it. The file is made
  // executable so that permissions are not the cause, and a run that fell back to a shell, as
  // execvp does, would not end as NotStarted.
  testing::write_file(path, "\x01\x02garbage");
  fs::permissions(path, fs::perms(0755));
  const BuildStart start = run_build_once(path, std::chrono::seconds(10));
  EXPECT_EQ(start.ending, Ending::NotStarted);
  EXPECT_EQ(start.error, std::errc::executable_format_error);
}

}  // namespace
}  // namespace talvora::updater
