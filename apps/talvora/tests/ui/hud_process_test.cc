// The `ui` subcommand as a separate process: banner, bind failure, and the
// failures that must not end the server.

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include "../program_under_test.h"

#include "engine/cluster_engine.h"
#include "engine/json_forms.h"
#include "raw_client.h"

namespace talvora::ui {
namespace {

using testing::RawClient;
using testing::round_trip;

std::string banner_for(const std::string& address) {
  return "\x1b[1;32m[+] Talvora Web HUD running at:\x1b[0m \x1b[1;36mhttp://" + address +
         "\x1b[0m\n\x1b[1;30m    Press Ctrl+C to stop the Web HUD server.\x1b[0m\n";
}

std::string services_wire() {
  const std::string body =
      engine::list_json_text(engine::ClusterEngine::create().list_services(std::nullopt));
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
         "Access-Control-Allow-Origin: *\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Reads what `fd` delivers until `lines` line feeds have arrived, it ends, or
// nothing came for the time limit.
std::string read_lines(int fd, int lines) {
  std::string out;
  char chunk[4096];
  while (std::count(out.begin(), out.end(), '\n') < lines) {
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, 30000) <= 0) break;
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    out.append(chunk, static_cast<std::size_t>(n));
  }
  return out;
}

// `talvora ui -p PORT`, stopped by its pid when the test ends.
class HudProcess {
 public:
  explicit HudProcess(std::uint16_t port) {
    int out[2];
    int err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) return;
    const std::string port_text = std::to_string(port);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      ::close(out[0]);
      ::close(out[1]);
      ::close(err[0]);
      ::close(err[1]);
      ::execl(program_under_test(), "talvora", "ui", "-p", port_text.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
    banner_ = read_lines(out_, 2);
  }

  ~HudProcess() {
    if (running()) ::kill(pid_, SIGTERM);
    if (pid_ > 0 && status_ == std::nullopt) ::waitpid(pid_, nullptr, 0);
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }

  pid_t pid() const { return pid_; }
  const std::string& banner() const { return banner_; }

  bool running() {
    if (pid_ <= 0 || status_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
    status_ = status;
    return false;
  }

  // The exit status and everything written on standard error.
  std::pair<int, std::string> wait_for_exit() {
    std::string err = read_lines(err_, 1000);
    if (!status_) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      status_ = status;
    }
    return {WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1, err};
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string banner_;
  std::optional<int> status_;
};

// A running HUD on a port that was free; another test may take a probed port
// first, so a failed start is tried again on a new one.
struct StartedHud {
  std::unique_ptr<HudProcess> process;
  std::uint16_t port = 0;
};

StartedHud start_hud() {
  StartedHud hud;
  for (int attempt = 0; attempt < 5; ++attempt) {
    hud.port = testing::probe_free_port();
    hud.process = std::make_unique<HudProcess>(hud.port);
    if (hud.process->running() && !hud.process->banner().empty()) return hud;
  }
  return hud;
}

std::size_t open_descriptors(pid_t pid) {
  std::size_t count = 0;
  DIR* dir = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (dir == nullptr) return 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  return count;
}

TEST(HudProcess, PrintsTheBannerAndServes) {
  StartedHud hud = start_hud();
  ASSERT_TRUE(hud.process->running());
  EXPECT_EQ(hud.process->banner(), banner_for("127.0.0.1:" + std::to_string(hud.port)));
  EXPECT_EQ(round_trip(hud.port, "GET /api/services HTTP/1.1\r\n\r\n").bytes, services_wire());

  // The status names the whole node id; the page header shows 16 characters.
  const std::string status = round_trip(hud.port, "GET /api/status HTTP/1.1\r\n\r\n").bytes;
  const auto body = nlohmann::json::parse(status.substr(status.find("\r\n\r\n") + 4));
  const std::string node_id = body.at("node_id").get<std::string>();
  EXPECT_GT(node_id.size(), 16u);
  const std::string page = round_trip(hud.port, "GET / HTTP/1.1\r\n\r\n").bytes;
  EXPECT_NE(page.find("Node: <span style=\"color: #e5a93c;\">" + node_id.substr(0, 16) + "</span>"),
            std::string::npos);
}

TEST(HudProcess, PortZeroShowsThePortTheSystemChose) {
  HudProcess hud(0);
  ASSERT_TRUE(hud.running());
  std::smatch port;
  const std::regex shown("http://127\\.0\\.0\\.1:([0-9]+)\x1b");
  ASSERT_TRUE(std::regex_search(hud.banner(), port, shown)) << hud.banner();
  const int number = std::stoi(port[1]);
  ASSERT_GT(number, 0);
  ASSERT_LT(number, 65536);
  EXPECT_EQ(hud.banner(), banner_for("127.0.0.1:" + std::to_string(number)));
  EXPECT_EQ(
      round_trip(static_cast<std::uint16_t>(number), "GET /api/services HTTP/1.1\r\n\r\n").bytes,
      services_wire());
}

void expect_port_refused(std::uint16_t port) {
  HudProcess hud(port);
  ASSERT_EQ(hud.banner(), "");  // a HUD that started anyway is stopped, not awaited
  const auto [status, err] = hud.wait_for_exit();
  EXPECT_EQ(status, 1);
  // The system's own text and code for a port in use.
  const std::string in_use =
      program_is_windows_build()
          ? "Only one usage of each socket address (protocol/network address/port) is normally "
            "permitted. (AddrInUse, os error 10048)"
          : "Address already in use (AddrInUse, os error 98)";
  EXPECT_EQ(err, "Error: cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + in_use +
                     "; is another talvora ui running? Choose another port with -p.\n");
}

TEST(HudProcess, ReportsAPortInUseWithoutABanner) {
  // The HUD shares its port among its own loops; a listener that would let
  // it share too must still count as in use.
  for (const bool holder_shares : {false, true}) {
    SCOPED_TRACE(holder_shares ? "holder shares the port" : "plain holder");
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    if (holder_shares) {
      ASSERT_EQ(::setsockopt(holder, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on), 0);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &size);
    expect_port_refused(ntohs(address.sin_port));
    ::close(holder);
  }
}

TEST(HudProcess, ASecondHudOnTheSamePortIsRefused) {
  StartedHud first = start_hud();
  ASSERT_TRUE(first.process->running());
  expect_port_refused(first.port);
  EXPECT_TRUE(first.process->running());
  EXPECT_EQ(round_trip(first.port, "GET /api/services HTTP/1.1\r\n\r\n").bytes, services_wire());
}

TEST(HudProcess, RunningOutOfDescriptorsOnlyPausesAccepting) {
#if defined(__SANITIZE_ADDRESS__)
  // UBSan probes memory through a pipe before its type checks; with no
  // descriptor left that probe fails and it reports every object as invalid.
  GTEST_SKIP() << "the sanitizer runtime needs free descriptors of its own";
#endif
  StartedHud hud = start_hud();
  ASSERT_TRUE(hud.process->running());
  // Room for three more connections, then accept fails with EMFILE.
  const rlim_t limit = open_descriptors(hud.process->pid()) + 3;
  const rlimit tight{limit, limit};
  ASSERT_EQ(::prlimit(hud.process->pid(), RLIMIT_NOFILE, &tight, nullptr), 0);

  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 20; ++i) {
    idle.push_back(std::make_unique<RawClient>(hud.port));
    // A request begun, so that the server takes the connection now.
    ASSERT_TRUE(idle.back()->send("GET"));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(hud.process->running());

  // Once the idle clients go, their descriptors come back and serving resumes.
  idle.clear();
  EXPECT_EQ(round_trip(hud.port, "GET /api/services HTTP/1.1\r\n\r\n").bytes, services_wire());
  EXPECT_TRUE(hud.process->running());
}

// The connection ends in order, never with a reset, also for a client that
// takes the answer by its length and sends its next request on the same
// connection at once, as an HTTP/1.1 client may. A reset there can destroy
// the answer before the client has read it; it is a race, so each case runs
// many times.
TEST(HudProcess, EveryConnectionEndsInOrderEvenWhenTheClientSendsMore) {
  StartedHud hud = start_hud();
  ASSERT_TRUE(hud.process->running());
  const std::string request = "GET /api/services HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const std::string answer = services_wire();
  for (const bool next_request : {false, true}) {
    SCOPED_TRACE(next_request ? "next request once the answer is in" : "reads to the end");
    for (int i = 0; i < 50; ++i) {
      RawClient client(hud.port);
      ASSERT_TRUE(client.send(request));
      std::string received = client.read_exactly(answer.size());
      if (next_request) client.send(request);
      const RawClient::Received rest = client.read_to_end();
      received += rest.bytes;
      ASSERT_EQ(received, answer) << "exchange " << i;
      ASSERT_TRUE(rest.closed) << "exchange " << i << ": " << std::strerror(rest.error);
    }
  }
}

// The time limits the README gives, on the program as shipped, each measured
// against a window of a few hundred milliseconds around its figure: the head
// has 10 s from the connection, a head that stops after its request line is
// judged after 500 ms, and a client that sends on after its answer is cut
// off 2 s after it. The clients run side by side.
TEST(HudProcess, KeepsTheDocumentedTimeLimits) {
  using Clock = std::chrono::steady_clock;
  using std::chrono::milliseconds;
  StartedHud hud = start_hud();
  ASSERT_TRUE(hud.process->running());
  struct Measured {
    RawClient::Received received;
    Clock::duration took;
  };

  // Sends nothing at all.
  auto silent = std::async(std::launch::async, [port = hud.port] {
    const Clock::time_point begin = Clock::now();
    RawClient client(port);
    RawClient::Received received = client.read_to_end(20);
    return Measured{std::move(received), Clock::now() - begin};
  });
  // Sends its head a byte at a time: each byte restarts the pause, not the
  // deadline.
  auto trickling = std::async(std::launch::async, [port = hud.port] {
    const Clock::time_point begin = Clock::now();
    RawClient client(port);
    client.send("GET /api/status HTTP/1.1\r\nX-Slow: ");
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
      while (!stop && client.send("a")) std::this_thread::sleep_for(milliseconds(100));
    });
    RawClient::Received received = client.read_to_end(20);
    const Clock::duration took = Clock::now() - begin;
    stop = true;
    trickle.join();
    return Measured{std::move(received), took};
  });
  // Sends a request line and stops.
  auto paused = std::async(std::launch::async, [port = hud.port] {
    const Clock::time_point begin = Clock::now();
    RawClient client(port);
    client.send("GET /api/services HTTP/1.1\r\n");
    RawClient::Received received = client.read_to_end(20);
    return Measured{std::move(received), Clock::now() - begin};
  });
  // Announces an endless body and keeps sending it after the answer; the
  // time counts from the answer to the first send refused.
  auto lingering = std::async(std::launch::async, [port = hud.port] {
    RawClient client(port);
    client.send("GET /api/services HTTP/1.1\r\nContent-Length: 100000000\r\n\r\n");
    Measured measured;
    measured.received.bytes = client.read_exactly(services_wire().size());
    const Clock::time_point answered = Clock::now();
    while (Clock::now() - answered < std::chrono::seconds(20) &&
           client.send(std::string(1024, 'x'))) {
      std::this_thread::sleep_for(milliseconds(20));
    }
    measured.took = Clock::now() - answered;
    return measured;
  });

  struct Limit {
    const char* client;
    Measured measured;
    std::string answer;
    long long at_least;  // milliseconds
    long long below;
  };
  const Limit limits[] = {
      {"silent", silent.get(), "", 9700, 10500},
      {"trickling", trickling.get(), "", 9700, 10500},
      {"paused", paused.get(), services_wire(), 450, 1200},
      {"lingering", lingering.get(), services_wire(), 1800, 2600},
  };
  for (const Limit& limit : limits) {
    SCOPED_TRACE(limit.client);
    EXPECT_EQ(limit.measured.received.bytes, limit.answer);
    const long long took = std::chrono::duration_cast<milliseconds>(limit.measured.took).count();
    EXPECT_GE(took, limit.at_least);
    EXPECT_LT(took, limit.below);
  }
  EXPECT_TRUE(hud.process->running());
}

TEST(HudProcess, AClientThatVanishesMidResponseDoesNotEndTheProcess) {
  StartedHud hud = start_hud();
  ASSERT_TRUE(hud.process->running());
  for (int i = 0; i < 50; ++i) {
    RawClient client(hud.port);
    client.send("GET / HTTP/1.1\r\n\r\n");
    client.reset();
  }
  EXPECT_EQ(round_trip(hud.port, "GET /api/services HTTP/1.1\r\n\r\n").bytes, services_wire());
  EXPECT_TRUE(hud.process->running());
}

}  // namespace
}  // namespace talvora::ui
