// Runs the built executable as an assistant would: `talvora mcp` with its
// standard streams on pipes and files.

#include <gtest/gtest.h>

#include "../program_under_test.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

extern char** environ;

namespace {

const std::string kPing = R"j({"jsonrpc":"2.0","id":1,"method":"ping"})j"
                          "\n";
const std::string kPong = R"j({"jsonrpc":"2.0","id":1,"result":{}})j"
                          "\n";

int memory_file(const std::string& bytes) {
  const int fd = ::memfd_create("mcp", MFD_CLOEXEC);
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

std::string read_file(int fd) {
  ::lseek(fd, 0, SEEK_SET);
  std::string out;
  char buffer[65536];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
    out.append(buffer, static_cast<std::size_t>(got));
  }
  return out;
}

// Starts `talvora mcp` with the given descriptors as its standard streams;
// -1 leaves that stream closed.
pid_t start(int in, int out, int err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const int fds[] = {in, out, err};
  for (int target = 0; target < 3; ++target) {
    if (fds[target] < 0) {
      posix_spawn_file_actions_addclose(&actions, target);
    } else {
      posix_spawn_file_actions_adddup2(&actions, fds[target], target);
    }
  }
  char* argv[] = {const_cast<char*>(program_under_test()), const_cast<char*>("mcp"), nullptr};
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, program_under_test(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The exit status, or -1 when the process is still running after 20 s.
int wait_exit(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// One line from a pipe, waiting at most 20 s.
std::string read_line(int fd) {
  std::string line;
  char c;
  while (line.empty() || line.back() != '\n') {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 20'000) <= 0 || ::read(fd, &c, 1) != 1) break;
    line += c;
  }
  return line;
}

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

Outcome run(const std::string& input) {
  const int in = memory_file(input);
  const int out = memory_file("");
  const int err = memory_file("");
  Outcome result{wait_exit(start(in, out, err)), read_file(out), read_file(err)};
  ::close(in);
  ::close(out);
  ::close(err);
  return result;
}

// `talvora mcp` with its standard input and output on pipes held by the test.
struct PipedServer {
  pid_t pid;
  int to_server;    // write end of the server's standard input
  int from_server;  // read end of the server's standard output
};

PipedServer start_piped() {
  int to_server[2], from_server[2];
  EXPECT_EQ(::pipe2(to_server, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(from_server, O_CLOEXEC), 0);
  const pid_t pid = start(to_server[0], from_server[1], -1);
  ::close(to_server[0]);
  ::close(from_server[1]);
  return {pid, to_server[1], from_server[0]};
}

void send(int fd, const std::string& bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

TEST(McpProcess, AnswersUntilInputEndsAndWritesNothingElse) {
  const Outcome result = run(
      "x\n" + kPing +
      R"j({"jsonrpc":"2.0","method":"notifications/initialized"})j"
      "\n\n" +
      R"j({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_pod_logs","arguments":{"pod_name":"x"}}})j");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(
      result.out,
      R"j({"error":{"code":-32700,"message":"Parse error: expected value at line 1 column 1"},"id":null,"jsonrpc":"2.0"})j"
      "\n" +
          kPong +
          R"j({"jsonrpc":"2.0","id":2,"error":{"code":-32000,"message":"Pod 'x' not found in cluster index"}})j"
          "\n");
  EXPECT_EQ(result.err, "");
}

// Each reply is out before the next request is read: a client can wait for it.
TEST(McpProcess, RepliesOneAtATime) {
  const PipedServer server = start_piped();
  for (int i = 0; i < 3; ++i) {
    send(server.to_server, kPing);
    EXPECT_EQ(read_line(server.from_server), kPong);
  }
  ::close(server.to_server);
  EXPECT_EQ(wait_exit(server.pid), 0);
  ::close(server.from_server);
}

// Requests that arrive together are all answered while the server waits for
// more input; the last line of the burst is a notification, which gets no
// reply of its own.
TEST(McpProcess, BurstRepliesAreNotHeldBack) {
  const PipedServer server = start_piped();
  const std::string burst = kPing + kPing + "\n" +
                            R"j({"jsonrpc":"2.0","method":"notifications/initialized"})j"
                            "\n";
  send(server.to_server, burst);
  EXPECT_EQ(read_line(server.from_server), kPong);
  EXPECT_EQ(read_line(server.from_server), kPong);
  ::close(server.to_server);
  EXPECT_EQ(wait_exit(server.pid), 0);
  EXPECT_EQ(read_line(server.from_server), "");
  ::close(server.from_server);
}

// A line that is not UTF-8 ends the server although its input stays open.
TEST(McpProcess, InvalidUtf8EndsTheServer) {
  const PipedServer server = start_piped();
  const std::string input = kPing + "{\"jsonrpc\":\"\xc3\x28\"}\n" + kPing;
  send(server.to_server, input);
  EXPECT_EQ(wait_exit(server.pid), 0);
  EXPECT_EQ(read_line(server.from_server), kPong);
  EXPECT_EQ(read_line(server.from_server), "");
  ::close(server.to_server);
  ::close(server.from_server);
}

// With nobody reading the replies the server still reads to the end of its
// input, then ends normally.
TEST(McpProcess, ClosedOutputAndClosedInput) {
  std::signal(SIGPIPE, SIG_IGN);
  int from_server[2];
  ASSERT_EQ(::pipe2(from_server, O_CLOEXEC), 0);
  ::close(from_server[0]);
  std::string input;
  for (int i = 0; i < 1000; ++i) input += kPing;
  const int in = memory_file(input);
  const int err = memory_file("");
  EXPECT_EQ(wait_exit(start(in, from_server[1], err)), 0);
  EXPECT_EQ(::lseek(in, 0, SEEK_CUR), static_cast<off_t>(input.size()));
  EXPECT_EQ(read_file(err), "");
  ::close(from_server[1]);
  ::close(in);
  ::close(err);

  const int out = memory_file("");
  EXPECT_EQ(wait_exit(start(-1, out, -1)), 0);
  EXPECT_EQ(read_file(out), "");
  ::close(out);
}

// One long line of any shape takes at most the line, its reply and a fixed
// margin: no copy of either is kept beside them. Sanitizers add bookkeeping
// of their own, so the figure means nothing there.
TEST(McpProcess, LongLineTakesTheLineItsReplyAndAFixedMargin) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "peak memory under a sanitizer";
#else
  constexpr std::size_t kLine = 20 << 20;
  const auto fill = [](std::string head, const std::string& unit, const std::string& tail) {
    while (head.size() + unit.size() + tail.size() < kLine) head += unit;
    return head + tail + "\n";
  };
  const auto repeat = [](const std::string& unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
  };
  // {"k00001497":0,"k00001496":0,...,"k00000000":0}
  const auto reversed_members = [] {
    std::string line = R"({"jsonrpc":"2.0","id":{)";
    const std::string tail = R"("k00000000":0},"method":"ping"})";
    char member[32];
    for (long i = static_cast<long>((kLine - line.size() - tail.size() - 1) / 14); i > 0; --i) {
      std::snprintf(member, sizeof member, R"("k%08ld":0,)", i);
      line += member;
    }
    return line + tail + "\n";
  };
  const std::pair<std::string, std::string> shapes[] = {
      {"a string of DEL", fill("\"", "\x7f", "\"")},
      {"a string of C1 controls", fill("\"", "\xc2\x80", "\"")},
      {"objects out of order in the id",
       fill(R"({"jsonrpc":"2.0","id":[)", R"({"b":0,"a":0},)", R"({}],"method":"ping"})")},
      {"nested ones with escaped names",
       fill(R"({"jsonrpc":"2.0","id":[)",
            R"({"b\u00e9":{"d\n":[{"y":0,"x":"\u0007"}],"c":0},"a\"":0},)",
            R"({}],"method":"ping"})")},
      // Echoed more than three times as long ("1000000000.0").
      {"numbers in the id that echo longer",
       fill(R"({"jsonrpc":"2.0","id":[)", "1e9,", R"(0],"method":"ping"})")},
      {"a pod name", fill(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":)"
                          R"("get_pod_logs","arguments":{"pod_name":")",
                          "a", R"("}}})")},
      {"a method", fill(R"({"jsonrpc":"2.0","id":1,"method":")", "a", R"("})")},
      {"empty objects in params",
       fill(R"({"jsonrpc":"2.0","id":1,"method":"ping","params":[)", "{},", "{}]}")},
      {"one object in the id, its members reversed", reversed_members()},
      {"one name repeated in the id",
       fill(R"({"jsonrpc":"2.0","id":{)", R"("":0,)", R"("":1},"method":"ping"})")},
      {"a long value in the id replaced by a later member",
       fill(R"({"jsonrpc":"2.0","id":{"a":[)", "1e9,", R"(0],"a":0},"method":"ping"})")},
      {"objects out of order, a hundred deep, around a long array",
       fill(R"({"jsonrpc":"2.0","id":)" + repeat(R"({"b":)", 100) + "[", "1e9,",
            "0]" + repeat(R"(,"a":0})", 100) + R"(,"method":"ping"})")},
  };
  for (const auto& [shape, line] : shapes) {
    SCOPED_TRACE(shape);
    // Through a pipe, as an assistant writes; the peak is read while the
    // server still runs, as it counts only what the server's own image held.
    int in[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    const int out = memory_file("");
    const pid_t pid = start(in[0], out, -1);
    ::close(in[0]);
    std::thread writer([fd = in[1], &line] {
      for (std::size_t done = 0; done < line.size();) {
        const ssize_t wrote = ::write(fd, line.data() + done, line.size() - done);
        if (wrote <= 0) return;
        done += static_cast<std::size_t>(wrote);
      }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::size_t reply = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      struct stat written {};
      char last = 0;
      ::fstat(out, &written);
      if (written.st_size > 0 && ::pread(out, &last, 1, written.st_size - 1) == 1 && last == '\n') {
        reply = static_cast<std::size_t>(written.st_size);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    writer.join();
    std::size_t peak = 0;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string field; status >> field;) {
      if (field == "VmHWM:") status >> peak;
    }
    peak *= 1024;
    ::close(in[1]);
    EXPECT_EQ(wait_exit(pid), 0);
    ::close(out);
    ASSERT_GT(reply, 0u);
    ASSERT_GT(peak, 0u);
    EXPECT_LE(peak, line.size() + reply + (16 << 20))
        << "peak " << (peak >> 20) << " MiB, reply " << (reply >> 20) << " MiB";
  }
#endif
}

}  // namespace
