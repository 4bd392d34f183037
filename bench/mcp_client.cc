// Drives a stdio MCP server with `tools/call` requests for list_pods and
// reports throughput, latency and the server's peak resident memory.
//   mcp_client pipelined|sequential|polling <requests> -- <server command...>
// pipelined: every request written in one burst while the replies are read;
// sequential: one request at a time, each reply awaited (asleep in read(2))
// and timed; polling: the same, but the client polls its pipe instead of
// sleeping, so that the time to wake it is not part of the figure.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The child process and this side of its two pipes. Sending uses only `in`, while receiving uses
// `out` and the buffer fields, which lets one thread write while another reads.
struct Server {
  pid_t pid;
  int in;   // its standard input
  int out;  // its standard output
  bool poll_for_replies = false;
  std::string pending;
  std::size_t consumed = 0;  // bytes of `pending` already handed out

  void send(const std::string& bytes) const {
    std::size_t done = 0;
    // A pipe may take only part of a large burst, so the rest is written in further rounds.
    while (done < bytes.size()) {
      const ssize_t n = ::write(in, bytes.data() + done, bytes.size() - done);
      if (n <= 0) {
        std::perror("write");
        std::exit(1);
      }
      done += static_cast<std::size_t>(n);
    }
  }

  // Reads one reply line; returns its length.
  std::size_t receive() {
    for (;;) {
      // One read can bring several replies, so buffered lines are handed out before the pipe is
      // read again.
      const char* feed = static_cast<const char*>(
          std::memchr(pending.data() + consumed, '\n', pending.size() - consumed));
      if (feed != nullptr) {
        // The newline is counted. With `consumed` at 10 and the newline at index 29, the length is
        // 20 and the next line starts at 30.
        const std::size_t length = static_cast<std::size_t>(feed - pending.data()) + 1 - consumed;
        consumed += length;
        return length;
      }
      // Only an unfinished line can remain here; it moves to the front and the next read completes
      // it.
      pending.erase(0, consumed);
      consumed = 0;
      char buffer[1 << 16];
      if (poll_for_replies) {
        pollfd ready{out, POLLIN, 0};
        // A zero timeout makes poll return at once, so this spins until there is input or the pipe
        // is closed.
        while (::poll(&ready, 1, 0) == 0) {
        }
      }
      const ssize_t n = ::read(out, buffer, sizeof buffer);
      if (n <= 0) {
        std::fprintf(stderr, "server closed its output\n");
        std::exit(1);
      }
      pending.append(buffer, static_cast<std::size_t>(n));
    }
  }
};

// Starts the command with its standard input and output on pipes, found through PATH. The parent
// closes the child's ends afterwards: if it kept the write end of `from`, a server that exits
// would never show up as end of file in receive.
Server start(char** argv) {
  int to[2], from[2];
  // Close-on-exec keeps the original pipe descriptors out of the child; the copies made by dup2 at
  // 0 and 1 stay open there.
  if (::pipe2(to, O_CLOEXEC) != 0 || ::pipe2(from, O_CLOEXEC) != 0) std::exit(1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from[1], 1);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ) != 0) {
    std::perror("posix_spawnp");
    std::exit(1);
  }
  ::close(to[0]);
  ::close(from[1]);
  return Server{pid, to[1], from[0], false, {}, 0};
}

// Reads one number from the process's status file, or -1 when the field is absent. `field` must
// include the colon: for "VmRSS:    5120 kB", atol skips the blanks after it and stops before the
// unit, giving 5120.
long status_kb(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  }
  return -1;
}

// The trailing newline ends the message, as the server's input is read line by line.
std::string request(int id) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
         R"(,"method":"tools/call","params":{"name":"list_pods","arguments":{}}})"
         "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || std::strcmp(argv[3], "--") != 0) {
    std::fprintf(stderr, "usage: %s pipelined|sequential|polling <requests> -- <command...>\n",
                 argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  const int count = std::atoi(argv[2]);
  Server server = start(argv + 4);

  server.send(
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})"
      "\n");
  // The handshake reply is taken here so that it enters neither the byte count nor the timings.
  // The notification that follows has no id and so gets no reply to wait for.
  server.receive();
  server.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
              "\n");
  const long start_rss_kb = status_kb(server.pid, "VmRSS:");

  std::size_t reply_bytes = 0;
  double seconds = 0;
  std::vector<double> latencies_us;
  if (mode == "pipelined") {
    // Built before the clock starts, so that formatting the requests is not measured.
    std::string burst;
    for (int i = 1; i <= count; ++i) burst += request(i);
    const auto begin = Clock::now();
    // Pipes hold a limited amount. If one thread wrote the whole burst first, the server could
    // block on its full output while this side blocked on the full input.
    std::thread writer([&] { server.send(burst); });
    for (int i = 0; i < count; ++i) reply_bytes += server.receive();
    seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    writer.join();
  } else {
    // A mode other than "pipelined" or "polling" runs as sequential.
    server.poll_for_replies = mode == "polling";
    latencies_us.reserve(static_cast<std::size_t>(count));
    const auto begin = Clock::now();
    for (int i = 1; i <= count; ++i) {
      const std::string line = request(i);
      const auto sent = Clock::now();
      server.send(line);
      reply_bytes += server.receive();
      latencies_us.push_back(
          std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
    }
    seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  }
  // Memory has to be read while the server still runs, because an exited process has no such
  // fields. Closing its input afterwards signals the end of requests, and waitpid then blocks
  // until it exits.
  const long peak_kb = status_kb(server.pid, "VmHWM:");
  const long rss_kb = status_kb(server.pid, "VmRSS:");
  ::close(server.in);
  int status = 0;
  ::waitpid(server.pid, &status, 0);

  // The printed reply_bytes is the average per reply, rounded down.
  std::printf(
      "mode=%s requests=%d seconds=%.3f rps=%.0f reply_bytes=%zu start_rss_kb=%ld rss_kb=%ld "
      "peak_rss_kb=%ld",
      mode.c_str(), count, seconds, count / seconds, reply_bytes / static_cast<std::size_t>(count),
      start_rss_kb, rss_kb, peak_kb);
  // Pipelined runs time no single request, so their line ends without percentiles.
  if (!latencies_us.empty()) {
    std::sort(latencies_us.begin(), latencies_us.end());
    const auto at = [&](double q) {
      // The position is rounded down: for 1000 samples, p99 is 0.99 * 999 = 989.01, so index 989.
      return latencies_us[static_cast<std::size_t>(q *
                                                   static_cast<double>(latencies_us.size() - 1))];
    };
    std::printf(" p50_us=%.1f p90_us=%.1f p99_us=%.1f p999_us=%.1f", at(0.50), at(0.90), at(0.99),
                at(0.999));
  }
  std::printf("\n");
  return 0;
}
