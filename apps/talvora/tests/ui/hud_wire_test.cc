// The HUD server on a real loopback socket, compared byte for byte.

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "engine/json_forms.h"
#include "raw_client.h"
#include "ui/dashboard_page.h"
#include "ui/font_files.h"
#include "ui/hud_server.h"

// The server's accept calls come here instead (the test links with
// --wrap=accept4), so that a test can make the next ones fail.
std::atomic<int> injected_failures{0};
// The errno that a failing accept call reports; read only when a failure has been claimed from the
// counter.
std::atomic<int> injected_errno{0};

// With --wrap the linker sends calls of accept4 to __wrap_accept4 and resolves this name to the
// system's function.
extern "C" int __real_accept4(int listener, sockaddr* address, socklen_t* size, int flags);
extern "C" int __wrap_accept4(int listener, sockaddr* address, socklen_t* size, int flags) {
  int left = injected_failures.load();
  while (left > 0) {
    // Claims one failure atomically, so loops accepting at the same time cannot use up more than
    // were injected or drive the count below zero. A lost exchange reloads `left`, and the loop
    // ends once that is 0.
    if (injected_failures.compare_exchange_weak(left, left - 1)) {
      errno = injected_errno.load();
      return -1;
    }
  }
  return __real_accept4(listener, address, size, flags);
}

namespace talvora::ui {
namespace {

// The code is stored before the count, since a positive count is what makes accept calls read the
// code.
void inject_accept_failures(int code, int count) {
  injected_errno = code;
  injected_failures = count;
}

using std::chrono::milliseconds;
using testing::RawClient;
using testing::round_trip;

// 32 characters, so the page's cut to 16 differs from the whole id that the status answer carries.
constexpr char kNodeId[] = "0123456789abcdef0123456789abcdef";
constexpr char kCrashingPod[] = "payment-webhook-66f8db7b7-j9k21";

// Builds the complete expected answer, so a comparison also fixes the order of the headers and the
// absence of others. The length counts bytes, not characters.
std::string json_wire(std::string_view status, std::string_view body) {
  return std::string("HTTP/1.1 ").append(status) +
         "\r\nContent-Type: application/json; charset=utf-8\r\n"
         "Access-Control-Allow-Origin: *\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

std::string html_wire(std::string_view page) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
         "Access-Control-Allow-Origin: *\r\nContent-Length: " +
         std::to_string(page.size()) + "\r\n\r\n" + std::string(page);
}

const std::string kPreflight =
    "HTTP/1.1 204 No Content\r\nAccess-Control-Allow-Origin: *\r\n"
    "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
    "Access-Control-Allow-Headers: Content-Type\r\nContent-Length: 0\r\n\r\n";
const std::string kNotFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
const std::string kForbidden = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";

// Long enough that the answer echoing it exceeds 64 KB, while the request stays below that. With
// get() around it the request has 65462 bytes; the 404 answer has a body of 65445 bytes and a head
// of 128, together 65573.
const std::string kLongName(65400, 'n');

// A complete head with a loopback Host: the blank line lets the server judge it without waiting
// for the pause, and the Host passes the check on foreign names.
std::string get(std::string_view path) {
  return "GET " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n\r\n";
}

// Runs the real server on a pool of two threads for each test. A test calls start() first, with
// its own limits if it needs short ones, and then talks to port_ as a plain client. TearDown stops
// the pool before the members that the server uses go away.
class HudWire : public ::testing::Test {
 protected:
  // As the product listens: the port shared, one listening socket per loop.
  // Without sharing, the loops accept on duplicates of one socket.
  void start(HudOptions options = {}, bool share_port = true) {
    // Port 0 lets the system choose, so tests running side by side do not collide; the chosen port
    // is read back after listen.
    const asio::ip::tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
    listener_.open(endpoint.protocol());
    const int on = 1;
    if (share_port) {
      // Has to be set before bind for the port to be shareable at all.
      ASSERT_EQ(::setsockopt(listener_.native_handle(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on),
                0);
    }
    listener_.bind(endpoint);
    listener_.listen(128);
    port_ = listener_.local_endpoint().port();
    // The server takes the listening descriptor over; a duplicate still
    // reaches the same socket.
    same_socket_ = ::dup(listener_.native_handle());
    // A client that connected before the server set its sockets up would
    // be queued without deferred accept; under emulation that start is slow.
    auto ready = std::make_shared<std::promise<void>>();
    std::future<void> ready_seen = ready->get_future();
    // The future receives the error the server ends with, which the test of lasting accept
    // failures reads. The promise sits behind a shared pointer because a promise can only be
    // moved, while the callback holding it may then be copied.
    served_ = asio::co_spawn(
        listener_.get_executor(),
        serve_hud(listener_, engine_, node_id_, options, [ready] { ready->set_value(); }),
        asio::use_future);
    // Waits with a limit, so a server that never becomes ready fails the test instead of hanging
    // it.
    ASSERT_EQ(ready_seen.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  }

  void TearDown() override {
    // The order matters: stop abandons pending work, join waits until no thread runs server code,
    // and only then is the duplicate descriptor closed.
    pool_.stop();
    pool_.join();
    if (same_socket_ >= 0) ::close(same_socket_);
  }

  // Sends a request whose answer, over 64 KB, cannot leave in one piece: the
  // buffers on both sides are small. The server's connections inherit theirs
  // from the one listening socket, so the port must not be shared.
  std::unique_ptr<RawClient> request_large_answer() {
    // Set on the listening socket before the client connects, because an accepted connection takes
    // over the buffer size its listener has at that time.
    const int small = 4096;
    EXPECT_EQ(::setsockopt(same_socket_, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    auto client = std::make_unique<RawClient>(port_, small);
    EXPECT_TRUE(client->send(get("/api/pods/" + kLongName + "/logs")));
    return client;
  }

  // No pod has this name, so the answer is the 404 that repeats it, and the length of the name
  // sets the size of the answer.
  static std::string large_answer() {
    return json_wire("404 Not Found",
                     R"({"error":"Pod ')" + kLongName + R"(' not found in cluster index"})");
  }

  std::string pods_body() const {
    return engine::list_json_text(engine_->list_pods(std::nullopt, std::nullopt));
  }

  // Declared before the acceptor, and therefore destroyed after it, since the acceptor's strand
  // runs on this pool.
  asio::thread_pool pool_{2};
  asio::ip::tcp::acceptor listener_{asio::make_strand(pool_)};
  std::future<Error> served_;
  std::uint16_t port_ = 0;
  int same_socket_ = -1;
  std::shared_ptr<const engine::ClusterEngine> engine_ =
      std::make_shared<const engine::ClusterEngine>(engine::ClusterEngine::create());
  std::shared_ptr<const std::string> node_id_ = std::make_shared<const std::string>(kNodeId);
};

// Each expected body comes from the engine or the page renderer directly, so this test covers
// routing and framing rather than the content itself.
TEST_F(HudWire, AnswersEveryRowOfTheRoutingTable) {
  start();
  const std::string page = html_wire(render_dashboard_page(kNodeId));
  const std::string pods = json_wire("200 OK", pods_body());
  const std::string services =
      json_wire("200 OK", engine::list_json_text(engine_->list_services(std::nullopt)));
  const std::string deployments =
      json_wire("200 OK", engine::list_json_text(engine_->list_deployments(std::nullopt)));
  const std::string report = json_wire(
      "200 OK",
      engine::compact_text(nlohmann::json{{"report", engine_->diagnose(kCrashingPod).value()}}));
  // Makes sure that the report really has several lines and that its line breaks are escaped
  // inside the JSON string; an empty report would otherwise match itself.
  ASSERT_NE(report.find("\\nNamespace: production\\n"), std::string::npos);
  const FontFile& font = font_files().front();
  const std::string font_wire =
      "HTTP/1.1 200 OK\r\nContent-Type: font/woff2\r\nCache-Control: public, max-age=31536000, "
      "immutable\r\nContent-Length: " +
      std::to_string(font.bytes.size()) + "\r\n\r\n" + std::string(font.bytes);

  // Some rows are easy to misread. A query is ignored on the pod list but makes a font or the
  // status path unknown. In /api/pods/logs the prefix and the suffix would share a slash, so
  // "logs" counts as the pod's name. Names are not percent-decoded, and each invalid byte becomes
  // one U+FFFD. Words may be separated by Unicode spaces: C2 A0 and E2 80 83 split the line, while
  // a lone A0 is not valid UTF-8 and stays part of the method.
  const struct {
    std::string request;
    std::string response;
  } cases[] = {
      {get("/"), page},
      {get("/index.html"), page},
      {get(std::string(font.path)), font_wire},
      {get(std::string(font.path) + "?v=1"), kNotFound},
      {get("/fonts/no-such-font.woff2"), kNotFound},
      {"POST " + std::string(font.path) + " HTTP/1.1\r\n\r\n", kNotFound},
      {get("/api/pods"), pods},
      {"GET /api/pods\r\n\r\n", pods},
      {get("/api/pods?namespace=default"), pods},
      {get("/api/pods/anything"), pods},
      {get("/api/pods/api-gateway-7b94d8f99-x2p41"), pods},
      {get(std::string("/api/pods/") + kCrashingPod + "/diagnose"), report},
      {get("/api/services"), services},
      {"GET\xC2\xA0/api/services\xE2\x80\x83HTTP/1.1\r\n\r\n", services},
      {get("/api/deployments"), deployments},
      {get("/api/pods/no-such-pod/logs"),
       json_wire("404 Not Found", R"({"error":"Pod 'no-such-pod' not found in cluster index"})")},
      {get("/api/pods/no-such-pod/diagnose"),
       json_wire("404 Not Found", R"({"error":"Pod 'no-such-pod' not found"})")},
      {get("/api/pods/logs"),
       json_wire("404 Not Found", R"({"error":"Pod 'logs' not found in cluster index"})")},
      {get("/api/pods/my%20pod/diagnose"),
       json_wire("404 Not Found", R"({"error":"Pod 'my%20pod' not found"})")},
      {get("/api/pods/a\"b/diagnose"),
       json_wire("404 Not Found", R"({"error":"Pod 'a\"b' not found"})")},
      {get("/api/pods/\xFF\xFE/logs"),
       json_wire("404 Not Found",
                 "{\"error\":\"Pod '\xEF\xBF\xBD\xEF\xBF\xBD' not found in cluster index\"}")},
      {"OPTIONS /api/status HTTP/1.1\r\nOrigin: http://localhost:5173\r\n\r\n", kPreflight},
      {"OPTIONS * HTTP/1.1\r\n\r\n", kPreflight},
      {"OPTIONS /no/such/path?q HTTP/1.1\r\n\r\n", kPreflight},
      {"POST /api/status HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}", kNotFound},
      {"get / HTTP/1.1\r\n\r\n", kNotFound},
      {"HEAD / HTTP/1.1\r\n\r\n", kNotFound},
      {get("/api/status?x=1"), kNotFound},
      {get("/nope"), kNotFound},
      {get("/\xFF"), kNotFound},
      {"GET\xA0/api/status HTTP/1.1\r\n\r\n", kNotFound},
  };
  EXPECT_EQ(kPreflight.size(), 172u);
  // Guards the literal itself: 24 bytes of status line, 19 of Content-Length and 2 for the blank
  // line make 45.
  EXPECT_EQ(kNotFound.size(), 45u);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.request));
    const RawClient::Received answer = round_trip(port_, c.request);
    EXPECT_EQ(answer.bytes, c.response);
    EXPECT_TRUE(answer.closed);
  }
}

// Splits a JSON answer into its head and body; the head must be the JSON
// framing for that body.
std::string json_body_of(const std::string& response, std::string_view status) {
  const std::size_t end = response.find("\r\n\r\n");
  // A text no JSON body can equal, so a missing head shows up in the caller's comparison.
  if (end == std::string::npos) return "<no head>";
  const std::string body = response.substr(end + 4);
  // Rebuilds the whole answer from the body alone, which checks the status, the headers and the
  // stated length in one step.
  EXPECT_EQ(response, json_wire(status, body));
  return body;
}

TEST_F(HudWire, StatusObjectIsKeySortedAtBothLevels) {
  start();
  // The latency is measured anew for each request, so its digits are replaced before the
  // comparison.
  const std::regex latency("\"execution_latency_micros\":[0-9]+");
  // The second form has no version, no headers and no carriage return, and must give the same
  // object.
  for (const std::string& request : {get("/api/status"), std::string("GET /api/status\n")}) {
    SCOPED_TRACE(request);
    const std::string body = json_body_of(round_trip(port_, request).bytes, "200 OK");
    EXPECT_TRUE(std::regex_search(body, latency));
    // Compared as text on purpose: parsing the JSON would lose the order of the keys, which is
    // what is tested here.
    EXPECT_EQ(std::regex_replace(body, latency, "\"execution_latency_micros\":N"),
              "{\"cloud_cost\":\"$0.00 / month\",\"engine\":\"Talvora\",\"metrics\":{"
              "\"cluster_name\":\"ondrel-talvora-edge-01\",\"crashing_pods\":2,"
              "\"current_context\":\"arn:talvora:k8s:edge-nodes:cluster/prod-apac\","
              "\"execution_latency_micros\":N,\"health_score\":70,\"pending_pods\":0,"
              "\"ready_nodes\":5,\"running_pods\":6,\"total_cpu_millicores\":989,"
              "\"total_memory_mb\":2740,\"total_nodes\":5,\"total_pods\":8},"
              "\"node_id\":\"0123456789abcdef0123456789abcdef\",\"status\":\"online\"}");
  }
}

TEST_F(HudWire, PodLogsAreTheLastFiftyLinesOldestFirst) {
  start();
  const std::regex stamp("\"timestamp\":\"[^\"]*\"");
  const std::string body = json_body_of(
      round_trip(port_, get(std::string("/api/pods/") + kCrashingPod + "/logs")).bytes, "200 OK");
  const std::string expected = engine::list_json_text(engine_->get_logs(kCrashingPod, 50).value());
  // The timestamps can differ between the server's call and this one, so both sides are masked;
  // the order and the text of the lines still have to agree.
  EXPECT_EQ(std::regex_replace(body, stamp, "T"), std::regex_replace(expected, stamp, "T"));
}

// Only the first line counts: two of the rows carry a usable request line or path on the second
// line and still get no answer.
TEST_F(HudWire, ClosesSilentlyWhenTheLineHasFewerThanTwoWords) {
  start();
  const struct {
    std::string sent;
    bool then_close;
  } cases[] = {
      {"", true},     // connects and closes
      {"GET", true},  // one word, then the peer closes
      {"GET\r\n", false},
      {"\r\n", false},
      {" \t \r\nGET /api/status HTTP/1.1\r\n", false},
      {"GET\r\n/api/status HTTP/1.1\r\n\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.sent));
    RawClient client(port_);
    ASSERT_TRUE(client.send(c.sent));
    // Without a line end the server would wait for more until its read deadline; closing the
    // sending side tells it that nothing follows.
    if (c.then_close) client.close_sending();
    const RawClient::Received answer = client.read_to_end();
    EXPECT_EQ(answer.bytes, "");
    EXPECT_TRUE(answer.closed);
  }
}

TEST_F(HudWire, ARequestLineInTwoPiecesIsAnsweredWhole) {
  start();
  RawClient client(port_);
  ASSERT_TRUE(client.send("GET /api/dep"));
  // Gives the first piece time to arrive alone. Judged by itself it would ask for /api/dep and get
  // a 404.
  std::this_thread::sleep_for(milliseconds(100));
  ASSERT_TRUE(client.send("loyments HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(client.read_to_end().bytes,
            json_wire("200 OK", engine::list_json_text(engine_->list_deployments(std::nullopt))));
}

TEST_F(HudWire, OnlyLoopbackHostsAndOriginsAreAnswered) {
  start();
  const std::string services =
      json_wire("200 OK", engine::list_json_text(engine_->list_services(std::nullopt)));
  // The headers bring their own line ends; this adds the blank line that completes the head.
  const auto with = [](std::string_view request_line, std::string_view headers) {
    return std::string(request_line) + "\r\n" + std::string(headers) + "\r\n";
  };
  // Larger than what the server reads of a head, so the Host after it is not seen. The request is
  // then refused although that Host is localhost.
  const std::string filler = "X-Filler: " + std::string(70000, 'x') + "\r\n";
  // The rows also show the order of the checks. A line without two words gets silence even with a
  // foreign Host. A foreign Host or Origin gets 403 before routing, whatever the method or path.
  // Only then can a path be unknown. Host names are compared whole, so 127.0.0.1.rebind.test does
  // not pass for its first part.
  const struct {
    std::string request;
    std::string response;
  } cases[] = {
      // Raw clients, the dashboard's own requests, other local tools.
      {with("GET /api/services HTTP/1.1", ""), services},
      {with("GET /api/services HTTP/1.1", "Host: 127.0.0.1:7878\r\nAccept: */*\r\n"), services},
      {with("GET /api/services HTTP/1.1", "Host: localhost:7878\r\n"), services},
      {with("GET /api/services HTTP/1.1", "Host: [::1]:7878\r\n"), services},
      {with("GET /api/services HTTP/1.1", "host: LOCALHOST\r\n"), services},
      {with("GET /api/services HTTP/1.1",
            "Host: 127.0.0.1:7878\r\nOrigin: http://localhost:3000\r\n"),
       services},
      {with("OPTIONS /api/status HTTP/1.1", "Origin: http://127.0.0.1:5173\r\n"), kPreflight},
      {with("GET /nope HTTP/1.1", "Host: localhost\r\n"), kNotFound},
      // Other sites, rebinding names, file pages, malformed values.
      {with("GET /api/services HTTP/1.1", "Host: example.test\r\n"), kForbidden},
      {with("GET /api/services HTTP/1.1", "Host: 127.0.0.1.rebind.test:7878\r\n"), kForbidden},
      {with("GET /api/services HTTP/1.1", "Host: localhost:x\r\n"), kForbidden},
      {with("GET /api/services HTTP/1.1",
            "Host: 127.0.0.1:7878\r\nOrigin: http://example.test\r\n"),
       kForbidden},
      {with("GET /api/services HTTP/1.1", "Host: 127.0.0.1:7878\r\nOrigin: null\r\n"), kForbidden},
      {with("GET / HTTP/1.1", "Origin: https://localhost\r\n"), kForbidden},
      {with("GET " + std::string(font_files().front().path) + " HTTP/1.1",
            "Origin: http://example.test\r\n"),
       kForbidden},
      {with("OPTIONS /api/status HTTP/1.1", "Origin: http://example.test\r\n"), kForbidden},
      {with("POST /api/status HTTP/1.1", "Origin: null\r\nContent-Length: 2\r\n") + "{}",
       kForbidden},
      // Headers pushed out of the buffer by filler, or by the request line.
      {with("GET /api/services HTTP/1.1", filler + "Host: localhost\r\n"), kForbidden},
      {get("/api/pods/" + std::string(70000, 'a') + "/logs"), kForbidden},
      // What gets no answer still gets none.
      {with("GET", "Host: example.test\r\n"), ""},
  };
  for (const auto& c : cases) {
    // Cut to 120 characters because some requests are more than 70000 bytes long.
    SCOPED_TRACE(::testing::PrintToString(c.request.substr(0, 120)));
    const RawClient::Received answer = round_trip(port_, c.request);
    EXPECT_EQ(answer.bytes, c.response);
    EXPECT_TRUE(answer.closed);
  }
  EXPECT_EQ(kForbidden.size(), 45u);
}

TEST_F(HudWire, JudgesHostAndOriginOnHeadersThatArriveLater) {
  start();
  const std::string line = "GET /api/status HTTP/1.1\r\n";
  // The second row shows why the server must wait: its first piece ends in a loopback address, and
  // only the rest turns it into another name.
  const struct {
    std::string first;
    std::string second;
    bool answered;
  } cases[] = {
      {line, "Host: evil.example:7878\r\nOrigin: http://evil.example:7878\r\n\r\n", false},
      {line + "Host: 127.0.0.1", ".evil.example\r\n\r\n", false},
      {line + "Host: localhost\r\n", "\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.first + c.second));
    RawClient client(port_);
    ASSERT_TRUE(client.send(c.first));
    // Longer than the gap between two packets, yet shorter than the 500 ms pause after which the
    // head would be judged as it stands.
    std::this_thread::sleep_for(milliseconds(200));
    ASSERT_TRUE(client.send(c.second));
    const RawClient::Received answer = client.read_to_end();
    if (c.answered) {
      // Only the status line is compared, since the body contains the varying latency.
      EXPECT_EQ(answer.bytes.substr(0, answer.bytes.find('\r')), "HTTP/1.1 200 OK");
    } else {
      EXPECT_EQ(answer.bytes, kForbidden);
    }
    EXPECT_TRUE(answer.closed);
  }
}

TEST_F(HudWire, ARequestLineAloneIsAnsweredOnceTheHeadPauses) {
  HudOptions options;
  // Far beyond the pause, so that an answer within a few seconds can only come from the pause and
  // not from the read deadline.
  options.read_timeout = std::chrono::seconds(30);
  start(options);
  RawClient client(port_);
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_TRUE(client.send("GET /api/services HTTP/1.1\r\n"));
  const RawClient::Received answer = client.read_to_end(5);
  const auto waited = std::chrono::steady_clock::now() - begin;
  EXPECT_EQ(answer.bytes,
            json_wire("200 OK", engine::list_json_text(engine_->list_services(std::nullopt))));
  // The pause is 500 ms; the upper bound leaves room for a loaded machine.
  EXPECT_GE(waited, milliseconds(450));
  EXPECT_LT(waited, milliseconds(3000));
}

TEST_F(HudWire, DropsAClientThatDoesNotSendALineInTime) {
  HudOptions options;
  // Neither client completes a request line, so the head pause does not apply and this deadline
  // alone ends the connection.
  options.read_timeout = milliseconds(1500);
  start(options);
  // Counted from the connection, also for a silent one, which the kernel
  // hands over only about a second later.
  for (const std::string sent : {"", "GET /api/status HTTP/1.1"}) {
    SCOPED_TRACE(sent);
    const auto begin = std::chrono::steady_clock::now();
    RawClient client(port_);
    ASSERT_TRUE(client.send(sent));
    const RawClient::Received answer = client.read_to_end();
    const auto waited = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(answer.bytes, "");
    EXPECT_TRUE(answer.closed);
    EXPECT_GE(waited, milliseconds(1450));
    // The upper bound tells the two ways of counting apart. Counted from the late handover, a
    // silent client would wait about 1000 + 1500 = 2500 ms, which is over the limit.
    EXPECT_LT(waited, milliseconds(2200));
  }
}

TEST_F(HudWire, DropsAHeadThatKeepsTricklingPastTheReadDeadline) {
  HudOptions options;
  // With a byte every 100 ms the 300 ms pause never runs out, so only the 600 ms deadline can end
  // the exchange, and it does so without an answer.
  options.read_timeout = milliseconds(600);
  options.head_pause = milliseconds(300);
  start(options);
  RawClient client(port_);
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_TRUE(client.send("GET /api/status HTTP/1.1\r\nX-Slow: "));
  // Each byte restarts the pause, but not the deadline.
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    while (!stop && client.send("a")) std::this_thread::sleep_for(milliseconds(100));
  });
  const RawClient::Received answer = client.read_to_end();
  // Set before join, because the thread otherwise ends only when a send fails.
  stop = true;
  trickle.join();
  EXPECT_EQ(answer.bytes, "");
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
}

TEST_F(HudWire, AnAnswerTheClientTakesSlowlyArrivesWhole) {
  start({}, /*share_port=*/false);
  const std::unique_ptr<RawClient> client = request_large_answer();
  // Lets the server fill the small buffers and get stuck partway before the client starts to read.
  std::this_thread::sleep_for(milliseconds(200));
  const RawClient::Received answer = client->read_to_end();
  EXPECT_EQ(answer.bytes, large_answer());
  EXPECT_TRUE(answer.closed);
}

TEST_F(HudWire, DropsAClientThatDoesNotTakeItsAnswerInTime) {
  HudOptions options;
  options.write_timeout = milliseconds(300);
  start(options, /*share_port=*/false);
  const std::unique_ptr<RawClient> client = request_large_answer();
  // Five times the write timeout, all of it without reading, so the server has given up before the
  // first read.
  std::this_thread::sleep_for(milliseconds(1500));
  // What the kernel had taken still arrives; the rest was given up.
  const std::string received = client->read_to_end().bytes;
  const std::string expected = large_answer();
  EXPECT_LT(received.size(), expected.size());
  // The answer may be cut short but not altered: what arrived must be the beginning of the
  // expected bytes.
  EXPECT_EQ(received, expected.substr(0, received.size()));
}

TEST_F(HudWire, TheResponseSurvivesARequestBodyThatIsNeverRead) {
  start();
  const std::string request =
      "GET /api/pods HTTP/1.1\r\nContent-Length: 300000\r\n\r\n" + std::string(300000, 'x');
  RawClient client(port_);
  // Closing on unread input would reset the connection; the whole body is
  // taken in instead, and the response arrives intact.
  EXPECT_TRUE(client.send(request));
  const RawClient::Received answer = client.read_to_end();
  EXPECT_EQ(answer.bytes, json_wire("200 OK", pods_body()));
  EXPECT_TRUE(answer.closed);
}

TEST_F(HudWire, DiscardsTrailingInputOnlyForTheLingerTime) {
  HudOptions options;
  options.linger_time = milliseconds(300);
  start(options);
  RawClient client(port_);
  ASSERT_TRUE(client.send("GET /api/services HTTP/1.1\r\nContent-Length: 100000000\r\n\r\n"));
  const RawClient::Received answer = client.read_to_end();
  EXPECT_TRUE(answer.closed);
  // A client that keeps talking is cut off once the linger time is over.
  bool refused = false;
  // A send can still succeed locally after the other end has closed, so the refusal shows only on
  // a later one. The loop allows 250 times 20 ms, about 5 s against a linger time of 300 ms, and
  // its 256000 bytes stay far below the announced body.
  for (int i = 0; i < 250 && !refused; ++i) {
    refused = !client.send(std::string(1024, 'x'));
    std::this_thread::sleep_for(milliseconds(20));
  }
  EXPECT_TRUE(refused);
}

// Both requests arrive together. The connection carries one exchange, so the answer to the first
// must be followed by the end and not by a status object.
TEST_F(HudWire, ASecondRequestOnTheConnectionGetsNoAnswer) {
  start();
  const RawClient::Received answer = round_trip(port_, get("/api/services") + get("/api/status"));
  EXPECT_EQ(answer.bytes,
            json_wire("200 OK", engine::list_json_text(engine_->list_services(std::nullopt))));
  EXPECT_TRUE(answer.closed);
}

// The parameter is passed on as share_port, so the same load runs once on duplicates of one socket
// and once on a shared port.
class HudWireSharing : public HudWire, public ::testing::WithParamInterface<bool> {};

TEST_P(HudWireSharing, AnswersTwoHundredFiftySimultaneousConnections) {
  HudOptions options;
  options.event_loops = 2;
  start(options, GetParam());
  // Paired by index with `expected`: connection i uses entry i % 5 of both, which gives 50
  // connections to each path. A mixed-up answer would therefore show.
  const std::string paths[] = {"/api/pods", "/api/services", "/", "/api/pods/x/diagnose", "/nope"};
  const std::string expected[] = {
      json_wire("200 OK", pods_body()),
      json_wire("200 OK", engine::list_json_text(engine_->list_services(std::nullopt))),
      html_wire(render_dashboard_page(kNodeId)),
      json_wire("404 Not Found", R"({"error":"Pod 'x' not found"})"),
      kNotFound,
  };
  constexpr std::size_t kConnections = 250;
  std::vector<std::unique_ptr<RawClient>> clients;
  for (std::size_t i = 0; i < kConnections; ++i) {
    clients.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(clients.back()->connected()) << i;
  }
  // Every connection is open before the first request goes out.
  for (std::size_t i = 0; i < kConnections; ++i) {
    ASSERT_TRUE(clients[i]->send(get(paths[i % 5]))) << i;
  }
  for (std::size_t i = 0; i < kConnections; ++i) {
    const RawClient::Received answer = clients[i]->read_to_end();
    ASSERT_EQ(answer.bytes, expected[i % 5]) << i;
    ASSERT_TRUE(answer.closed) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(SharedPortOrDuplicates, HudWireSharing, ::testing::Bool());

TEST_F(HudWire, AClientThatResetsMidResponseEndsOnlyItsOwnConnection) {
  start();
  for (int i = 0; i < 30; ++i) {
    RawClient client(port_);
    ASSERT_TRUE(client.send(get("/")));
    client.reset();
  }
  // A new client has to get its whole answer after the thirty resets.
  EXPECT_EQ(round_trip(port_, get("/api/services")).bytes,
            json_wire("200 OK", engine::list_json_text(engine_->list_services(std::nullopt))));
}

TEST_F(HudWire, AnAcceptFailureThatWillNotClearEndsTheServer) {
  HudOptions options;
  options.event_loops = 2;
  start(options);
  // A listening socket that is shut down makes its loop's accept fail with
  // EINVAL, which no pause can clear; that ends the whole server.
  ASSERT_EQ(::shutdown(same_socket_, SHUT_RDWR), 0);
  // The shutdown acts on the socket and not on one descriptor, so it reaches the server through
  // the duplicate. The second loop still has a working listener, yet the server as a whole must
  // end.
  ASSERT_EQ(served_.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(served_.get().message,
            "cannot accept connections: Invalid argument (InvalidInput, os error 22)");
}

TEST_F(HudWire, OnlyShortagesMakeAcceptingPause) {
  HudOptions options;
  // With one loop, the injected failures all fall to the loop that serves the next client.
  options.event_loops = 1;
  // Long enough to tell the two outcomes apart: a single pause takes at least 2900 ms, and an
  // immediate retry stays below 1500 ms even after three failures.
  options.accept_pause = milliseconds(3000);
  start(options);
  const std::string services =
      json_wire("200 OK", engine::list_json_text(engine_->list_services(std::nullopt)));
  // Once this is answered the loop waits for the next connection, and every
  // accept call it makes from then on is for a client.
  ASSERT_EQ(round_trip(port_, get("/api/services")).bytes, services);
  const struct {
    int code;
    int failures;
    bool pauses;
  } cases[] = {
      {ECONNABORTED, 3, false},  // a client that reset before being accepted
      {EINTR, 3, false},
      {EMFILE, 1, true},
      {ENOBUFS, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // Injected before the client connects, so its accept is the one that fails first. The client
    // itself sees no error, only a delay if the loop pauses.
    inject_accept_failures(c.code, c.failures);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(round_trip(port_, get("/api/services")).bytes, services);
    const auto took = std::chrono::steady_clock::now() - begin;
    if (c.pauses) {
      EXPECT_GE(took, milliseconds(2900));
    } else {
      EXPECT_LT(took, milliseconds(1500));
    }
  }
}

// Covers the codes the socket test does not inject. A code that is neither a passing client fault
// nor a shortage, such as EPERM, ends accepting.
TEST(AcceptRetryFor, OnlyShortagesPauseAndOnlyAnUnusableListenerEnds) {
  const struct {
    int code;
    AcceptRetry retry;
  } cases[] = {
      {ECONNABORTED, AcceptRetry::Now},   {EINTR, AcceptRetry::Now},
      {EMFILE, AcceptRetry::AfterPause},  {ENFILE, AcceptRetry::AfterPause},
      {ENOBUFS, AcceptRetry::AfterPause}, {ENOMEM, AcceptRetry::AfterPause},
      {EBADF, AcceptRetry::Never},        {EINVAL, AcceptRetry::Never},
      {ENOTSOCK, AcceptRetry::Never},     {EPERM, AcceptRetry::Never},
      {ECANCELED, AcceptRetry::Never},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // Asio reports accept failures in its own system category.
    EXPECT_EQ(accept_retry_for(asio::error_code(c.code, asio::system_category())), c.retry);
    // Two error codes are equal only if their categories are too, so the same number has to be
    // recognised under either category.
    EXPECT_EQ(accept_retry_for(std::error_code(c.code, std::system_category())), c.retry);
  }
}

}  // namespace
}  // namespace talvora::ui
