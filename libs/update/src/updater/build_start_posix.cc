/*
 * Runs a build once with `--version` on POSIX, collects the start of its two output streams and
 * reports how it ended. Two pipes are made first, the child is spawned with them as its output,
 * and the parent then drops its write ends. One loop alternates between polling the pipes and
 * asking waitpid without blocking, until the child has ended and its output is read, or the
 * deadline passes. Past the spawn, each path reaps the child exactly once before the result is
 * filled in.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <thread>

#include "updater/build_start.h"

extern char** environ;

namespace talvora::updater {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::error_code last_error() { return {errno, std::generic_category()}; }

class Pipe {
 public:
  Pipe() {
    // O_CLOEXEC keeps these descriptors from passing into a program started by exec. The dup2
    // copies on the child's standard streams do not carry the flag, so those stay open.
    if (::pipe2(ends_, O_CLOEXEC) != 0) ends_[0] = ends_[1] = -1;
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    close_read();
    close_write();
  }
  bool made() const { return ends_[0] >= 0; }
  int read_end() const { return ends_[0]; }
  int write_end() const { return ends_[1]; }
  void close_read() { close_end(0); }
  void close_write() { close_end(1); }

 private:
  // The -1 makes a second close harmless: the destructor runs after close_write, when the number
  // may already belong to another file.
  void close_end(int which) {
    if (ends_[which] >= 0) ::close(ends_[which]);
    ends_[which] = -1;
  }
  int ends_[2];
};

// The bytes read from one stream, up to the limit; the rest is read and dropped.
struct Capture {
  Pipe pipe;
  std::string kept;
  bool open = true;

  void take() {
    char part[4096];
    const ssize_t got = ::read(pipe.read_end(), part, sizeof part);
    // An interrupted read says nothing about the stream, so it stays open for the next poll. Zero
    // bytes (end of file) or another error closes it.
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (got <= 0) {
      open = false;
      return;
    }
    // With 1000 bytes kept and 4096 read, room is 25 and kept stops at 1025. The inner min keeps
    // the unsigned subtraction from wrapping.
    const std::size_t room = kStartLineLimit + 1 - std::min(kStartLineLimit + 1, kept.size());
    kept.append(part, std::min(room, static_cast<std::size_t>(got)));
  }
};

// The spawn's attributes: the child starts with no signal blocked and the
// signals this program catches or ignores at their defaults.
struct SpawnAttributes {
  posix_spawnattr_t attributes;
  SpawnAttributes() {
    ::posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so without this the build would inherit, say,
    // an ignored SIGPIPE.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) {
      sigaddset(&defaults, signal);
    }
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes); }
};

struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { ::posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions); }
};

// A file that was just written and closed may still be open for writing in
// a child that another thread forked before the close and has not yet
// exec'ed: Linux then refuses to run it (ETXTBSY) for a moment.
int spawn_retrying(pid_t& child, const fs::path& build, const posix_spawn_file_actions_t& actions,
                   const posix_spawnattr_t& attributes, char* const argv[]) {
  int error = 0;
  // Up to eight attempts, with 635 ms of waiting in all. An error other than ETXTBSY, or success,
  // ends them at once.
  for (const int wait_ms : {0, 5, 10, 20, 40, 80, 160, 320}) {
    if (wait_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
    error = ::posix_spawn(&child, build.c_str(), &actions, &attributes, argv, environ);
    if (error != ETXTBSY) break;
  }
  return error;
}

// Returns the child's id once it is reaped, or 0 when WNOHANG finds it still running. Only an
// interrupted wait is repeated.
int wait_retrying(pid_t child, int& status, int options) {
  pid_t got;
  do {
    got = ::waitpid(child, &status, options);
  } while (got < 0 && errno == EINTR);
  return got;
}

}  // namespace

BuildStart run_build_once(const fs::path& build, std::chrono::milliseconds deadline) {
  BuildStart outcome;
  Capture out;
  Capture err;
  // Early returns leave ending at its default, NotStarted, so only the error has to be set.
  if (!out.pipe.made() || !err.pipe.made()) {
    outcome.error = last_error();
    return outcome;
  }
  SpawnActions actions;
  ::posix_spawn_file_actions_addopen(&actions.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions.actions, out.pipe.write_end(), STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions.actions, err.pipe.write_end(), STDERR_FILENO);
  const SpawnAttributes attributes;
  std::string name = build.filename().string();
  char version[] = "--version";
  char* argv[] = {name.data(), version, nullptr};
  pid_t child = -1;
  if (const int error =
          spawn_retrying(child, build, actions.actions, attributes.attributes, argv)) {
    outcome.error = {error, std::generic_category()};
    return outcome;
  }
  // While the parent held a write end, its own reads would never reach end of file.
  out.pipe.close_write();
  err.pipe.close_write();

  // The deadline counts from here, so retries of the spawn do not use it up.
  const Clock::time_point end = Clock::now() + deadline;
  // Once the child has ended, whatever it started may hold the pipes open:
  // they are read a moment longer, not waited for.
  constexpr auto kLingering = std::chrono::milliseconds(200);
  std::optional<Clock::time_point> ended_at;
  int status = 0;
  while (Clock::now() < end) {
    // Once ended_at is set, waitpid is not called again: the child is reaped and its id may be
    // reused.
    if (!ended_at && wait_retrying(child, status, WNOHANG) == child) ended_at = Clock::now();
    // A child that closes both streams but keeps running is still waited for, up to the deadline.
    if (ended_at && ((!out.open && !err.open) || Clock::now() - *ended_at > kLingering)) break;
    pollfd watched[2];
    nfds_t count = 0;
    for (Capture* capture : {&out, &err}) {
      // A closed stream is left out, since its hangup would make poll return at once each time and
      // the loop would spin. With both closed, poll serves as a 10 ms sleep.
      if (capture->open) watched[count++] = {capture->pipe.read_end(), POLLIN, 0};
    }
    // Short waits: the child's end is noticed by polling waitpid.
    if (::poll(watched, count, count == 0 ? 10 : 20) <= 0) continue;
    for (nfds_t i = 0; i < count; ++i) {
      // Any event leads to a read, because a hangup may come without POLLIN and only the read
      // marks the stream closed.
      if (watched[i].revents != 0) (watched[i].fd == out.pipe.read_end() ? out : err).take();
    }
  }
  // Catches a child that ended between the last pass and the deadline, so it is not reported as
  // timed out.
  const bool ended = ended_at.has_value() || wait_retrying(child, status, WNOHANG) == child;
  if (!ended) {
    ::kill(child, SIGKILL);
    // SIGKILL cannot be caught or ignored, so this blocking wait follows it to collect the child
    // and leave no zombie.
    wait_retrying(child, status, 0);
    outcome.ending = BuildStart::Ending::TimedOut;
  }
  if (ended && WIFEXITED(status)) {
    outcome.ending = BuildStart::Ending::Exited;
    outcome.code = static_cast<unsigned long>(WEXITSTATUS(status));
  } else if (ended && WIFSIGNALED(status)) {
    outcome.ending = BuildStart::Ending::Signalled;
    outcome.code = static_cast<unsigned long>(WTERMSIG(status));
    // The name comes without its prefix, as in "SEGV", and is null for a number that has none.
    if (const char* abbreviation = ::sigabbrev_np(WTERMSIG(status))) {
      outcome.signal_name = std::string("SIG") + abbreviation;
    }
  }
  outcome.output = std::move(out.kept);
  outcome.error_output = std::move(err.kept);
  return outcome;
}

BuildStart start_build(const fs::path& build) { return run_build_once(build, kStartDeadline); }

}  // namespace talvora::updater
