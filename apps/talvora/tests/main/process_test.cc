// Runs the built executable as a user would: exit statuses, what goes to
// which stream, and the colour switch read from the environment.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "../program_under_test.h"
#include "text/control_characters.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

// What one run left behind: its status as a shell would give it, and the full bytes of both
// streams.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Reads in binary so that the bytes compare exactly. A file that cannot be opened gives an empty
// string, not an error.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs talvora with `args` and exactly the environment `env`. `stdout_fd`
// replaces the captured standard output when given; standard input reads
// `stdin_path`.
Outcome run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
            int stdout_fd = -1, const char* stdin_path = "/dev/null") {
  // mkstemp() writes the chosen name over the X's, so these must be writable arrays; the same
  // names serve later to read and remove the files.
  char out_path[] = "/tmp/talvora-out-XXXXXX";
  char err_path[] = "/tmp/talvora-err-XXXXXX";
  const int out_fd = mkstemp(out_path);
  const int err_fd = mkstemp(err_path);
  const pid_t pid = fork();
  if (pid == 0) {
    // When the caller passes its own descriptor, the captured file stays empty and the outcome's
    // `out` is "".
    dup2(stdout_fd >= 0 ? stdout_fd : out_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    const int null_in = open(stdin_path, O_RDONLY);
    dup2(null_in, STDIN_FILENO);
    // The arrays only borrow the characters of `args` and `env`, which stay alive until execve()
    // replaces the process. Each array must end in a null pointer.
    std::vector<char*> argv{const_cast<char*>(program_under_test())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // The environment is passed explicitly, so nothing from the test's own reaches the program
    // unless it is in `env`.
    execve(program_under_test(), argv.data(), envp.data());
    // Reached only if execve() failed. _exit() leaves without running the exit handlers or
    // flushing the buffers copied from the parent; 127 is what a shell reports for a command it
    // cannot find.
    _exit(127);
  }
  int wstatus = 0;
  // The output is read only after the child has ended, so it is complete. Since it goes to files
  // and not pipes, the child cannot block on a full pipe while the parent waits here.
  waitpid(pid, &wstatus, 0);
  close(out_fd);
  close(err_fd);
  Outcome r;
  // Follows the shell: an exit code as it is, death by a signal as 128 plus its number, so SIGABRT
  // (6) gives 134.
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  r.out = slurp(out_path);
  r.err = slurp(err_path);
  unlink(out_path);
  unlink(err_path);
  return r;
}

// Keeps the sanitizer settings of the test run, nothing else.
std::vector<std::string> clean_env(std::vector<std::string> extra = {}) {
  // A variable that is not set is left out, not passed on empty.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* v = std::getenv(name)) extra.push_back(std::string(name) + "=" + v);
  }
  return extra;
}

TEST(Process, NoSubcommandShowsTheStatusBanner) {
  const Outcome bare = run({}, clean_env());
  const Outcome status = run({"status"}, clean_env());
  EXPECT_EQ(bare.status, 0);
  EXPECT_EQ(bare.err, "");
  // The two outputs come from separate processes, so their equality also shows that the node id
  // does not change from run to run.
  EXPECT_EQ(bare.out, status.out);
  EXPECT_NE(bare.out.find("  Health Score    : 70%\n"), std::string::npos);
  // The node id is stable and never the raw machine id.
  const auto at = bare.out.find("  Node ID         : ");
  ASSERT_NE(at, std::string::npos);
  // The label is 20 characters long, and the id takes the rest of its line.
  const std::string id = bare.out.substr(at + 20, bare.out.find('\n', at) - at - 20);
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Where the machine id file is missing, slurp() gives an empty string and this check passes.
  EXPECT_EQ(slurp("/etc/machine-id").find(id), std::string::npos);
}

TEST(Process, ColourFollowsTheEnvironment) {
  struct Case {
    std::vector<std::string> env;
    bool colour;
  };
  // Output always goes to a file here, so only CLICOLOR_FORCE can bring colour, and it does so
  // even beside NO_COLOR. CLICOLOR=1 permits colour on a terminal but does not force it.
  const Case cases[] = {
      {{}, false},  // output is a file, not a terminal
      {{"NO_COLOR=1"}, false},
      {{"CLICOLOR_FORCE=1", "NO_COLOR=1"}, true},
      {{"CLICOLOR_FORCE=0"}, false},
      {{"CLICOLOR=1"}, false},
  };
  for (const Case& c : cases) {
    // The first case has no variables, and front() of an empty vector is undefined.
    SCOPED_TRACE(c.env.empty() ? "<empty>" : c.env.front());
    const Outcome r = run({"pods"}, clean_env(c.env));
    EXPECT_EQ(r.status, 0);
    // Every colour sequence starts with ESC, so one such byte is enough to tell.
    EXPECT_EQ(r.out.find('\x1b') != std::string::npos, c.colour);
  }
}

TEST(Process, ExitStatusesAndStreams) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;  // exact, or a prefix when it ends in "*"
  };
  // Status 0 is success, 1 a command that ran and failed, 2 a command line that was refused. A
  // filter that matches nothing is still a success. `logs` writes its title before it looks for
  // the pod, so an unknown pod leaves text on both streams.
  const Case cases[] = {
      {{"diagnose", "no-such-pod"}, 1, "", "Error: Pod 'no-such-pod' not found\n"},
      {{"logs", "nginx"},
       1,
       "\n=== LIVE CONTAINER LOGS: nginx ===\n",
       "Error: Pod 'nginx' not found in cluster index\n"},
      {{"logs", "postgres-primary-0", "--tail", "0"},
       0,
       "\n=== LIVE CONTAINER LOGS: postgres-primary-0 ===\n\n",
       ""},
      {{"-V"}, 0, "talvora 1.0.0\n", ""},
      {{"nodes"}, 2, "", "error: unrecognized subcommand 'nodes'*"},
      {{"logs"}, 2, "", "error: the following required argument was not provided: <POD_NAME>*"},
      {{"logs", "x", "--tail", "-1"}, 2, "", "error: *"},
      {{"ui", "--port", "65536"}, 2, "", "error: *"},
      {{"pods", "-s", "crash"},
       0,
       "\n=== TALVORA CLUSTER WORKLOADS (PODS) ===\n"
       "  POD NAME                            NAMESPACE       STATUS             READY    RESTARTS"
       "   NODE           \n  " +
           std::string(102, '-') + "\n  Total: 0 pods indexed\n\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const Outcome r = run(c.args, clean_env());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    // Drops the "*" and compares only as many characters as are left: "error: *" checks the first
    // seven. An error text shorter than the prefix fails the comparison.
    if (!c.err.empty() && c.err.back() == '*') {
      EXPECT_EQ(r.err.substr(0, c.err.size() - 1), c.err.substr(0, c.err.size() - 1));
    } else {
      EXPECT_EQ(r.err, c.err);
    }
  }
}

TEST(Process, ScriptableOutputs) {
  // Forced colour changes nothing in the forms meant for scripts.
  const auto env = clean_env({"CLICOLOR_FORCE=1"});
  const Outcome names = run({"pods", "-A", "-s", "oomkilled", "-o", "name"}, env);
  EXPECT_EQ(names.status, 0);
  EXPECT_EQ(names.out, "pod/analytics-batch-worker-491\n");
  EXPECT_EQ(names.err, "");

  // The option is given once as two words and once joined by "="; both must lead to the same
  // document.
  const Outcome first = run({"status", "-o", "json"}, env);
  const Outcome second = run({"status", "--output=json"}, env);
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.out.find('\x1b'), std::string::npos);
  ASSERT_FALSE(first.out.empty());
  EXPECT_EQ(first.out.find('\n'), first.out.size() - 1);
  // The same document but for the latency, which each run measures.
  static const std::regex latency(R"("execution_latency_micros":\d+)");
  // The whole member is replaced by "L", so latencies with different numbers of digits do not
  // matter either.
  EXPECT_EQ(std::regex_replace(first.out, latency, "L"),
            std::regex_replace(second.out, latency, "L"));
  // rfind() with position 0 can match only at the very start, so a result of 0 means "begins
  // with".
  EXPECT_EQ(first.out.rfind(R"({"cloud_cost":"$0.00 / month","engine":"Talvora","metrics":{)", 0),
            0u);

  // --no-headers has nothing to remove from JSON; it is accepted and the array is written as
  // usual.
  const Outcome json = run({"deployments", "-o", "json", "--no-headers"}, env);
  EXPECT_EQ(json.out.rfind(R"([{"name":"api-gateway","namespace":"production",)", 0), 0u);

  // All namespaces and one namespace exclude each other, which is a usage error: status 2 and no
  // listing.
  const Outcome conflict = run({"pods", "-A", "-n", "x"}, env);
  EXPECT_EQ(conflict.status, 2);
  EXPECT_EQ(conflict.out, "");

  const Outcome script = run({"completion", "bash"}, env);
  EXPECT_EQ(script.status, 0);
  EXPECT_NE(script.out.find("complete -F _talvora talvora\n"), std::string::npos);
}

// A temporary file that holds one announcement at a time.
class AnnouncementFile {
 public:
  AnnouncementFile() : fd_(mkstemp(path_)) {}
  // A copy would close the same descriptor and remove the same file a second time.
  AnnouncementFile(const AnnouncementFile&) = delete;
  AnnouncementFile& operator=(const AnnouncementFile&) = delete;
  ~AnnouncementFile() {
    close(fd_);
    unlink(path_);
  }
  const char* path() const { return path_; }
  // Replaces the content and tells whether that worked. Emptying the file first keeps the tail of
  // a longer earlier text from surviving, and pwrite() at 0 ignores the file position. False if
  // the file was never created, could not be emptied or was written only in part.
  bool holds(const std::string& text) const {
    return fd_ >= 0 && ftruncate(fd_, 0) == 0 &&
           pwrite(fd_, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
  }

 private:
  // Must stay declared before fd_: members are initialised in this order, and mkstemp() needs the
  // template in place when fd_ is set. The size is 32 characters and the closing NUL.
  char path_[33] = "/tmp/talvora-announcement-XXXXXX";
  int fd_;
};

// Every failure of the update command is one "[OTA UPDATER] " line and status
// 1: also an announcement that cannot be read, is too large, is more than one
// object, or names a member twice.
TEST(Process, UpdateAnnouncementErrors) {
  const AnnouncementFile announcement;
  const std::string file = announcement.path();
  // Well formed, yet turned down because v1.0.0 is not newer than the running 1.0.0. Tests use
  // that refusal as proof that an announcement was read and parsed. It is 83 bytes long, which the
  // offsets below depend on.
  const std::string valid =
      R"({"version_available":"v1.0.0","download_url":"https://example.org/t","sha256":"00"})";
  struct Case {
    const char* name;
    std::string announcement;  // written to the file
    std::vector<std::string> args;
    const char* stdin_path;
    std::string err;
  };
  // The NUL case gives its length, 8, because the literal would otherwise end at the NUL; that
  // byte then stands at offset 83, counted from zero. In the next case the space is column 84 and
  // the brace column 85, counted from one. The oversized text is 65536 spaces before a valid
  // object, so its size is the only reason to refuse it.
  const Case cases[] = {
      {"missing member",
       R"({"version_available":"2"})",
       {"update", file},
       "/dev/null",
       "[OTA UPDATER] Invalid update announcement " + file + ": missing field `download_url`\n"},
      {"member given twice",
       R"({"version_available":"1.0","download_url":"https://e/t","sha256":"00",)"
       R"("version_available":"9.0"})",
       {"update", file},
       "/dev/null",
       "[OTA UPDATER] Invalid update announcement " + file +
           ": duplicate field `version_available`\n"},
      {"bytes after a NUL",
       valid + std::string("\0garbage", 8),
       {"update", file},
       "/dev/null",
       "[OTA UPDATER] Invalid update announcement " + file +
           ": unexpected NUL byte at offset 83; an announcement is one JSON object and nothing "
           "else\n"},
      {"a second value",
       valid + " {}",
       {"update", file},
       "/dev/null",
       "[OTA UPDATER] Invalid update announcement " + file +
           ": parse error at line 1, column 85: syntax error while parsing value - unexpected '{'; "
           "expected end of input\n"},
      {"not newer",
       valid,
       {"update", file},
       "/dev/null",
       "[OTA UPDATER] Background download failed: Available version 'v1.0.0' is not newer "
       "than current '1.0.0'\n"},
      {"larger than 64 KiB",
       std::string(65536, ' ') + valid,
       {"update", file},
       "/dev/null",
       "[OTA UPDATER] Update announcement " + file + " refused: it is larger than 64 KiB\n"},
      {"endless file",
       "",
       {"update", "/dev/zero"},
       "/dev/null",
       "[OTA UPDATER] Update announcement /dev/zero refused: it is larger than 64 KiB\n"},
      {"endless standard input",
       "",
       {"update", "-"},
       "/dev/zero",
       "[OTA UPDATER] Update announcement from standard input refused: it is larger than 64 "
       "KiB\n"},
      {"a folder",
       "",
       {"update", "/"},
       "/dev/null",
       "[OTA UPDATER] Failed to read update announcement /: Is a directory\n"},
      {"no such file",
       "",
       {"update", "/nonexistent/announcement.json"},
       "/dev/null",
       "[OTA UPDATER] Failed to read update announcement /nonexistent/announcement.json: No "
       "such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stops at once if the write fails, since the program would otherwise read the text of an
    // earlier case.
    ASSERT_TRUE(announcement.holds(c.announcement));
    // The -1 keeps standard output captured. /dev/zero never ends, so its two cases return only if
    // the program stops reading once past the limit.
    const Outcome r = run(c.args, clean_env(), -1, c.stdin_path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

// No byte of a hostile announcement that a terminal would act on (C0 and C1
// controls, DEL, bytes that are not UTF-8) reaches standard error as it came,
// whichever message quotes it; ordinary text, non-ASCII included, does.
TEST(Process, UpdateAnnouncementBytesReachTheTerminalEscaped) {
  const AnnouncementFile file;
  // Two stages can refuse: `invalid` starts the messages about text that does not parse or repeats
  // a member, `refused` those about a field of an object that did parse.
  const std::string invalid = "[OTA UPDATER] Invalid update announcement from standard input: ";
  const std::string refused =
      "[OTA UPDATER] Background download failed: Update announcement refused: `";
  const auto announcement = [](const std::string& version) {
    return R"({"version_available":")" + version +
           R"(","download_url":"https://example.org/t","sha256":"00"})";
  };
  struct Case {
    const char* name;
    std::string input;
    std::string err;
  };
  const Case cases[] = {
      {"C1 byte",
       "\x9b"
       "2J",
       invalid + "parse error at line 1, column 1: syntax error while parsing value - invalid "
                 "literal; last read: \"\\x9b\"\n"},
      {"C1 byte after a value",
       "{}\x9b"
       "2J",
       invalid + "parse error at line 1, column 3: syntax error while parsing value - invalid "
                 "literal; last read: \"{}\\x9b\"; expected end of input\n"},
      {"C1 as UTF-8", "\"\xc2\x9b\" x",
       invalid + "parse error at line 1, column 6: syntax error while parsing value - invalid "
                 "literal; last read: \"\\\"\\u009b\\\" x\"; expected end of input\n"},
      {"DEL", "\x7f",
       invalid + "parse error at line 1, column 1: syntax error while parsing value - invalid "
                 "literal; last read: \"\\x7f\"\n"},
      // The reader spells C0 controls out itself.
      {"ESC", "\x1b[2J",
       invalid + "parse error at line 1, column 1: syntax error while parsing value - invalid "
                 "literal; last read: '<U+001B>'\n"},
      {"not UTF-8 in a string", "{\"a\":\"\xff\x1b[2J\"}",
       invalid + "parse error at line 1, column 7: syntax error while parsing value - invalid "
                 "string: ill-formed UTF-8 byte; last read: \"\\\"\\xff\"\n"},
      {"UTF-8 cut short", "{\"a\":\"x\xe2\x82\"}",
       invalid + "parse error at line 1, column 10: syntax error while parsing value - invalid "
                 "string: ill-formed UTF-8 byte; last read: \"\\\"x\\xe2\\x82\\\"\"\n"},
      {"C1 in a member name given twice", "{\"\xc2\x9b\":1,\"\xc2\x9b\":2}",
       invalid + "duplicate field `\"\\u009b\"`\n"},
      {"C1 in a field",
       announcement("2.0\xc2\x9b"
                    "2J"),
       refused + "version_available` holds a control character: \"2.0\\u009b2J\"\n"},
      {"DEL in a field", announcement("2.0\x7f"),
       refused + "version_available` holds a control character: \"2.0\\x7f\"\n"},
      {"escaped ESC in a field", announcement("2.0\\u001b[2J"),
       refused + "version_available` holds a control character: \"2.0\\e[2J\"\n"},
      {"ordinary text", "\"caf\xc3\xa9 \xe2\x80\x94\" x",
       invalid + "parse error at line 1, column 13: syntax error while parsing value - invalid "
                 "literal; last read: '\"caf\xc3\xa9 \xe2\x80\x94\" x'; expected end of input\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(file.holds(c.input));
    const Outcome r = run({"update", "-"}, clean_env(), -1, file.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    // With an empty string, size() - 1 below would wrap round to the largest value.
    ASSERT_FALSE(r.err.empty());
    // The check leaves out the last character, the line feed that ends the message itself.
    EXPECT_TRUE(
        talvora::text::is_plain_for_terminal(std::string_view(r.err).substr(0, r.err.size() - 1)));
  }
}

// A file the user names at a path longer than Windows' MAX_PATH (260
// characters), absolute and relative to the current folder, is read.
TEST(Process, UpdateAnnouncementAtALongPath) {
  // A template without a leading "/" puts the folder in the current one, so its name can serve as
  // the relative path.
  char made[] = "talvora-long-path-XXXXXX";
  ASSERT_NE(mkdtemp(made), nullptr);
  const std::filesystem::path top = std::filesystem::absolute(made);
  std::string relative = made;
  // Folders are made one level at a time because mkdir() does not create parents. Each name is 100
  // characters, so only the whole path is long: 24 + 3 * 101 + 18 is 345.
  for (const char part : {'a', 'b', 'c'}) {
    relative += '/' + std::string(100, part);
    ASSERT_EQ(mkdir(relative.c_str(), 0700), 0);
  }
  relative += "/announcement.json";
  std::ofstream(relative, std::ios::binary)
      << R"({"version_available":"v1.0.0","download_url":"https://example.org/t","sha256":"00"})";
  const std::string absolute = std::filesystem::absolute(relative).string();
  std::vector<std::string> names = {absolute, relative};
  if (program_is_windows_build()) {
    // As a Windows user writes it, on the drive where Wine shows "/"; the
    // form above names the same file from the root of the current drive.
    std::string drive_path = absolute;
    std::replace(drive_path.begin(), drive_path.end(), '/', '\\');
    names.push_back("Z:" + drive_path);
  }
  // Makes sure that the relative form alone is past the limit, whatever the length of the current
  // folder.
  ASSERT_GT(relative.size(), 300u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const Outcome r = run({"update", name}, clean_env());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // This message needs the version from the file, so it shows that the file was opened and
    // parsed.
    EXPECT_EQ(r.err,
              "[OTA UPDATER] Background download failed: Available version 'v1.0.0' is not newer "
              "than current '1.0.0'\n");
  }
  std::filesystem::remove_all(top);
}

// A word that begins with "/" is a value on both systems (under Wine the
// current drive's root is "/"); "/?" asks for help where the system's own
// tools take it so, and is a word like any other elsewhere.
TEST(Process, SlashWords) {
  const AnnouncementFile announcement;
  ASSERT_TRUE(announcement.holds(
      R"({"version_available":"v1.0.0","download_url":"https://example.org/t","sha256":"00"})"));
  const Outcome update = run({"update", announcement.path()}, clean_env());
  EXPECT_EQ(update.status, 1);
  EXPECT_EQ(update.err,
            "[OTA UPDATER] Background download failed: Available version 'v1.0.0' is not newer "
            "than current '1.0.0'\n");

  struct Case {
    std::vector<std::string> before;
    int status;       // elsewhere
    std::string err;  // elsewhere: how its first line begins
  };
  // For `update` the word is a file name like any other, so it fails with status 1 when the file
  // is not found, not with the usage status 2.
  const Case cases[] = {
      {{}, 2, "error: unrecognized subcommand '/?'\n"},
      {{"pods"}, 2, "error: unexpected argument '/?' found\n"},
      {{"update"}, 1, "[OTA UPDATER] Failed to read update announcement /?: No such file"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> slash = c.before;
    std::vector<std::string> dashes = c.before;
    slash.push_back("/?");
    dashes.push_back("--help");
    // Taken after "/?" was added, so front() exists even for the case with no words before it.
    SCOPED_TRACE(slash.front());
    const Outcome asked = run(slash, clean_env());
    // In the Windows build "/?" must give just what --help gives after the same words; the
    // expected values of the table apply only to the other builds.
    if (program_is_windows_build()) {
      const Outcome help = run(dashes, clean_env());
      EXPECT_EQ(asked.status, 0);
      EXPECT_EQ(asked.out, help.out);
      EXPECT_EQ(asked.err, "");
      EXPECT_NE(asked.out.find("Usage: talvora"), std::string::npos);
    } else {
      EXPECT_EQ(asked.status, c.status);
      EXPECT_EQ(asked.out, "");
      EXPECT_EQ(asked.err.rfind(c.err, 0), 0u) << asked.err;
    }
  }
}

TEST(Process, UnwritableStandardOutput) {
  // A full device is an error the user should read.
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  // Every write to /dev/full fails for lack of space, while standard error still goes to its own
  // file.
  Outcome r = run({"pods"}, clean_env(), full);
  close(full);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: failed to write to standard output\n");

  // A reader that went away ends the command silently by SIGPIPE, as a shell
  // shows it (128 + 13), even when the parent ignores SIGPIPE (inherited).
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  // `logs nginx` would normally report an unknown pod on standard error. It must stay silent here,
  // because the failed write of the title ends the program first.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"status"},
                                             {"pods", "-o", "wide"},
                                             {"logs", "payment-webhook-66f8db7b7-j9k21"},
                                             {"logs", "nginx"},
                                             {"--help"}}) {
    SCOPED_TRACE(args.front());
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The read end is closed before run() forks, so the child inherits no copy of it and its first
    // write finds no reader.
    close(fds[0]);
    r = run(args, clean_env(), fds[1]);
    close(fds[1]);
    EXPECT_EQ(r.status, 128 + SIGPIPE);
    EXPECT_EQ(r.err, "");
  }
  // The disposition belongs to the whole test process, so it is put back for the tests that
  // follow.
  std::signal(SIGPIPE, previous);
}

}  // namespace
