/*
 * Starts child programs with chosen output streams and reports how they ended. Both ways of
 * starting one go through `spawn`, which gives the child an empty standard input and default
 * handling of the usual interruptions. `run_process` also waits and collects the output, whereas a
 * child from `start_process` stays unreaped until the caller passes it to `wait_for`.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

extern char** environ;

namespace talvora::updater::testing {
namespace {

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

// `out` and `err` are descriptors for the child's streams.
pid_t spawn(const std::vector<std::string>& args, int out, int err) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  // Interruptions act on the child as in a shell, even where the test runner
  // ignores them.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, s);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // Without this flag the signal set stored above would have no effect.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t child = -1;
  // `posix_spawn` does not search PATH, so the first argument must be a path. It returns an error
  // number, and any non-zero one becomes -1 here.
  const int failed = ::posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return failed ? -1 : child;
}

std::string contents(std::FILE* file) {
  std::string text;
  // The child wrote through a descriptor that shares this file's offset, which now stands at the
  // end; without the rewind nothing would be read.
  std::rewind(file);
  char buffer[4096];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, file)) text.append(buffer, got);
  return text;
}

}  // namespace

Finished wait_for(pid_t child) {
  Finished finished;
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  // A failed wait leaves status -1 and signal 0. Otherwise exit code 3 gives status 3 and signal
  // 0, and death by SIGKILL gives status -1 and signal 9.
  if (waited != child) return finished;
  if (WIFEXITED(status)) finished.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) finished.signal = WTERMSIG(status);
  return finished;
}

Finished run_process(const std::vector<std::string>& args) {
  // Files need no reader, so the child cannot block on a full pipe while this process waits for
  // it.
  File out(std::tmpfile());
  File err(std::tmpfile());
  if (!out || !err) return {};
  const pid_t child = spawn(args, ::fileno(out.get()), ::fileno(err.get()));
  if (child < 0) return {};
  Finished finished = wait_for(child);
  finished.out = contents(out.get());
  finished.err = contents(err.get());
  return finished;
}

pid_t start_process(const std::vector<std::string>& args, int err) {
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return -1;
  const pid_t child = spawn(args, null, err >= 0 ? err : null);
  ::close(null);
  return child;
}

}  // namespace talvora::updater::testing
