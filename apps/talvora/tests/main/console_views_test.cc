/*
 * Renders the console views into strings and compares them with the expected text, with colour off
 * and on. The views read a ClusterEngine made by create(), so the expected names, counts and ages
 * are those of the data it starts with, and a change to that data shows up here. Log output passes
 * through mask_stamps first, because its times vary from run to run. The log and diagnosis views
 * also return a result, which the tests check together with what was written before a failure.
 */
#include "main/console_views.h"

#include <gtest/gtest.h>

#include "console_capture.h"

#include <regex>
#include <sstream>

namespace talvora::console {
namespace {

// Shared by the tests and const, so none of them can disturb another. A test that needs different
// data creates an engine of its own, as PodsTableColour does.
const engine::ClusterEngine kEngine = engine::ClusterEngine::create();

// Log stamps follow the wall clock; the engine tests pin them down.
std::string mask_stamps(const std::string& text) {
  // The fraction of a second is optional, but the offset must be +00:00: a stamp in another zone
  // stays unmasked and makes the comparison fail. Static, so the pattern is compiled once and not
  // on each call.
  static const std::regex stamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00)");
  return std::regex_replace(text, stamp, "<ts>");
}

// The banner's horizontal rule, 58 characters wide; the dashed rule between its two halves has the
// same width.
const std::string kEq(58, '=');

// The expected text fixes the label padding and the blank line before and after the banner. The
// node ID is handed in by the caller, while the other figures come from the engine or are fixed
// text.
TEST(ConsoleViews, StatusBannerPlain) {
  const std::string expected = "\n" + kEq + "\n" +
                               "   \u2638\ufe0f  ONDREL TALVORA\n"
                               "   Brightpane & q7c Killer (Sub-ms Zero-Cloud Observability)\n" +
                               kEq + "\n" +
                               "  Node ID         : 0123456789abcdef0123456789abcdef\n"
                               "  Cluster Name    : ondrel-talvora-edge-01\n"
                               "  Active Context  : arn:talvora:k8s:edge-nodes:cluster/prod-apac\n"
                               "  Health Score    : 70%\n"
                               "  Total Pods      : 8 (Running: 6, Crashing: 2)\n"
                               "  Total Nodes     : 5/5 Ready\n"
                               "  Total Load      : 989m CPU | 2740 MB RAM\n"
                               "  Cloud Cost      : $0.00 / month (Zero Skorvane/Cloud Bills)\n"
                               "  Default HUD     : http://127.0.0.1:7878\n" +
                               std::string(58, '-') + "\n" +
                               "  Launch Web HUD  : talvora ui\n"
                               "  List Pods       : talvora pods [-n <namespace>]\n"
                               "  Pod Logs        : talvora logs <pod-name>\n"
                               "  Diagnose RCA    : talvora diagnose <pod-name>\n"
                               "  AI MCP Server   : talvora mcp\n" +
                               kEq + "\n\n";
  EXPECT_EQ(render(false,
                   [](Console& c) {
                     print_status_banner(c, kEngine, "0123456789abcdef0123456789abcdef");
                   }),
            expected);
}

TEST(ConsoleViews, StatusBannerColour) {
  // Strip the escape codes and the layout is that of the plain banner. The closing rule is written
  // out by hand because its reset comes after the newline, whereas sgr() would put it before.
  const std::string expected =
      "\n" + sgr("96", kEq) + "\n" + sgr("1;93", "   \u2638\ufe0f  ONDREL TALVORA") + "\n" +
      sgr("92", "   Brightpane & q7c Killer (Sub-ms Zero-Cloud Observability)") + "\n" +
      sgr("96", kEq) + "\n" + "  Node ID         : " + sgr("93", "N") + "\n" +
      "  Cluster Name    : " + sgr("97", "ondrel-talvora-edge-01") + "\n" +
      "  Active Context  : " + sgr("96", "arn:talvora:k8s:edge-nodes:cluster/prod-apac") + "\n" +
      "  Health Score    : " + sgr("1;92", "70%") + "\n" +
      "  Total Pods      : 8 (Running: " + sgr("92", "6") + ", Crashing: " + sgr("91", "2") +
      ")\n" +
      "  Total Nodes     : 5/5 Ready\n"
      "  Total Load      : 989m CPU | 2740 MB RAM\n"
      "  Cloud Cost      : " +
      sgr("92", "$0.00 / month (Zero Skorvane/Cloud Bills)") + "\n" +
      "  Default HUD     : " + sgr("96", "http://127.0.0.1:7878") + "\n" +
      sgr("90", std::string(58, '-')) + "\n" +
      "  Launch Web HUD  : talvora ui\n"
      "  List Pods       : talvora pods [-n <namespace>]\n"
      "  Pod Logs        : talvora logs <pod-name>\n"
      "  Diagnose RCA    : talvora diagnose <pod-name>\n"
      "  AI MCP Server   : talvora mcp\n" +
      "\x1b[96m" + kEq + "\n\x1b[0m\n";
  EXPECT_EQ(render(true, [](Console& c) { print_status_banner(c, kEngine, "N"); }), expected);
}

// Title, headings and rule that precede the rows, even when no row follows. Cells are padded to
// 35, 15, 18, 8, 10 and 15 characters with one space between them; the last column is padded as
// well, hence the spaces after NODE.
const std::string kPodsHeaderPlain =
    "\n=== TALVORA CLUSTER WORKLOADS (PODS) ===\n"
    "  POD NAME                            NAMESPACE       STATUS             READY    RESTARTS   "
    "NODE           \n  " +
    std::string(102, '-') + "\n";

TEST(ConsoleViews, PodsTablePlain) {
  // An absent filter lets everything through. total is the number expected in the footer, which
  // counts the rows shown and not the pods in the engine.
  struct Case {
    std::optional<std::string> ns, status;
    std::string rows;
    int total;
  };
  // The status filter ignores case but compares the whole word: "oomkilled" finds OOMKilled, while
  // "crash" does not find CrashLoopBackOff and leaves an empty table with a total of 0. In the
  // last row the pod name has 41 characters for a column of 35; it is not cut, so the cells after
  // it move 6 places to the right.
  const Case cases[] = {
      {"production", std::nullopt,
       "  api-gateway-7b94d8f99-x2p41         production      Running            1/1      0        "
       " "
       " edge-node-alpha\n"
       "  api-gateway-7b94d8f99-w99k2         production      Running            1/1      0        "
       " "
       " edge-node-beta \n"
       "  payment-webhook-66f8db7b7-j9k21     production      CrashLoopBackOff   0/1      14       "
       " "
       " edge-node-alpha\n"
       "  billing-sync-cron-28491820-wplm0    production      Completed          0/1      0        "
       " "
       " edge-node-gamma\n",
       4},
      {std::nullopt, "oomkilled",
       "  analytics-batch-worker-491          ai-pipelines    OOMKilled          0/1      3        "
       " "
       " edge-node-gamma\n",
       1},
      {std::nullopt, "crash", "", 0},
      // A name longer than its column pushes the rest of its row to the right.
      {"ingress-nginx", std::nullopt,
       "  ingress-nginx-controller-74d75f448b-trj55 ingress-nginx   Running            1/1      0  "
       "        edge-node-alpha\n",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ns.value_or("-") + " " + c.status.value_or("-"));
    // The footer does not change for a single pod: a total of 1 still reads "1 pods indexed".
    EXPECT_EQ(
        render(false, [&](Console& con) { print_pods_table(con, kEngine, c.ns, c.status); }),
        kPodsHeaderPlain + c.rows + "  Total: " + std::to_string(c.total) + " pods indexed\n\n");
  }
}

TEST(ConsoleViews, PodsTableColour) {
  // Padding lies inside the colour codes. A cell is filled to its width before it is wrapped,
  // since escape codes counted as characters would throw the columns out of line.
  const std::string header = "  " + sgr("1;37", "POD NAME" + std::string(27, ' ')) + " " +
                             sgr("1;37", "NAMESPACE      ") + " " +
                             sgr("1;37", "STATUS            ") + " " + sgr("1;37", "READY   ") +
                             " " + sgr("1;37", "RESTARTS  ") + " " + sgr("1;37", "NODE           ");
  // The two failures have different styles, 1;91 for CrashLoopBackOff and 1;31 for OOMKilled.
  // Restart counts of 14 and 3 are in 91, and the READY cell has no colour at all.
  const std::string expected =
      "\n" + sgr("1;96", "=== TALVORA CLUSTER WORKLOADS (PODS) ===") + "\n" + header + "\n  " +
      sgr("90", std::string(102, '-')) + "\n" + "  " +
      sgr("97", "payment-webhook-66f8db7b7-j9k21    ") + " " + sgr("96", "production     ") + " " +
      sgr("1;91", "CrashLoopBackOff  ") + " " + "0/1     " + " " + sgr("91", "14        ") + " " +
      sgr("93", "edge-node-alpha") + "\n" + "  " +
      sgr("97", "analytics-batch-worker-491         ") + " " + sgr("96", "ai-pipelines   ") + " " +
      sgr("1;31", "OOMKilled         ") + " " + "0/1     " + " " + sgr("91", "3         ") + " " +
      sgr("93", "edge-node-gamma") + "\n" + "  " + sgr("90", "Total: 2 pods indexed") + "\n\n";
  // A separate engine, because its pod list is replaced below. The variable hides the namespace of
  // the same name for ordinary use, but a name before "::" is looked up among namespaces and
  // types, so the initialiser still compiles. Both pods are copied into the braced list before the
  // assignment replaces the old contents.
  engine::ClusterEngine engine = engine::ClusterEngine::create();
  // Keep only the two failing pods so that both failure styles show.
  engine.pods = {engine.pods[2], engine.pods[4]};
  EXPECT_EQ(
      render(true, [&](Console& c) { print_pods_table(c, engine, std::nullopt, std::nullopt); }),
      expected);

  // Covers the styles missing from the table above: a status that is neither running nor failing
  // is in 97, and a restart count of 0 is in 90 instead of 91.
  const std::string completed =
      render(true, [](Console& c) { print_pods_table(c, kEngine, std::nullopt, "completed"); });
  EXPECT_NE(completed.find(sgr("97", "Completed         ")), std::string::npos);
  EXPECT_NE(completed.find(sgr("90", "0         ")), std::string::npos);
}

TEST(ConsoleViews, DeploymentsPlainAndColour) {
  EXPECT_EQ(render(false, [](Console& c) { print_deployments(c, kEngine, std::nullopt); }),
            "\n=== CLUSTER DEPLOYMENTS & REPLICAS ===\n"
            "  api-gateway (ns: production) -> Ready: 2/2 | Available: 2 | Age: 4d\n"
            "  payment-webhook (ns: production) -> Ready: 0/1 | Available: 0 | Age: 2h\n"
            "  ingress-nginx-controller (ns: ingress-nginx) -> Ready: 1/1 | Available: 1 | Age: "
            "24d\n"
            "\n");
  // A namespace without deployments is not an error: the title and the closing blank line are
  // still printed, with nothing between them.
  EXPECT_EQ(render(false, [](Console& c) { print_deployments(c, kEngine, "ai-pipelines"); }),
            "\n=== CLUSTER DEPLOYMENTS & REPLICAS ===\n\n");
  // In "1/1" just the ready count is coloured; the slash and the wanted count stay plain, so the
  // codes split the figure in two.
  EXPECT_EQ(render(true, [](Console& c) { print_deployments(c, kEngine, "ingress-nginx"); }),
            "\n" + sgr("1;96", "=== CLUSTER DEPLOYMENTS & REPLICAS ===") + "\n" + "  " +
                sgr("1;97", "ingress-nginx-controller") + " (ns: " + sgr("96", "ingress-nginx") +
                ") -> Ready: " + sgr("92", "1") + "/1 | Available: " + sgr("93", "1") +
                " | Age: " + sgr("90", "24d") + "\n\n");
}

TEST(ConsoleViews, PodLogsPlain) {
  // tail is the most lines wanted, and lines is the expected body with its time stamps already
  // masked.
  struct Case {
    std::string pod;
    std::uint64_t tail;
    std::string lines;
  };
  // A tail of 50 on a pod with four lines gives all four, so asking for too many is harmless. A
  // smaller tail keeps the newest lines in their original order, and 0 leaves the title and the
  // closing blank line.
  const Case cases[] = {
      {"payment-webhook-66f8db7b7-j9k21", 50,
       "  [<ts>] [INFO] Container starting in namespace production\n"
       "  [<ts>] [INFO] Connecting to internal state store at redis-sentinel:6379...\n"
       "  [<ts>] [ERROR] Connection refused (ECONNREFUSED): Failed to establish handshake with "
       "10.96.0.45:6379 after 3 retries\n"
       "  [<ts>] [FATAL] Application panicked at src/main.rs:88: DatabaseUnavailableException. "
       "Container terminating with exit code 1\n"},
      {"analytics-batch-worker-491", 2,
       "  [<ts>] [INFO] Memory utilization warning: Container memory reached 254MB / 256MB limit "
       "(99.2%)\n"
       "  [<ts>] [FATAL] Linux kernel OOM-Killer invoked: score 892, cgroup killed by kernel. "
       "Process exited with code 137 (SIGKILL)\n"},
      {"postgres-primary-0", 2,
       "  [<ts>] [INFO] HTTP GET /healthz 200 OK (latency: 140\u00b5s)\n"
       "  [<ts>] [INFO] Processed 1,420 incoming RPC frames without packet loss. Zero cloud "
       "leaks.\n"},
      {"postgres-primary-0", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pod + " tail " + std::to_string(c.tail));
    // Declared outside the lambda and captured by reference, because render() returns the text
    // alone and the view's own result would otherwise be lost.
    VoidResult status = Ok{};
    const std::string out =
        render(false, [&](Console& con) { status = print_pod_logs(con, kEngine, c.pod, c.tail); });
    EXPECT_TRUE(status.ok());
    EXPECT_EQ(mask_stamps(out), "\n=== LIVE CONTAINER LOGS: " + c.pod + " ===\n" + c.lines + "\n");
  }
}

TEST(ConsoleViews, PodLogsColourAndMissingPod) {
  // Of this pod's four lines a tail of 2 leaves the last two, ERROR and FATAL, which have
  // different styles. The brackets around stamp and level stay outside the colour codes. The
  // result is dropped here because just the text is of interest.
  const std::string out = render(true, [](Console& c) {
    (void)print_pod_logs(c, kEngine, "payment-webhook-66f8db7b7-j9k21", 2);
  });
  EXPECT_EQ(mask_stamps(out),
            "\n" + sgr("1;96", "=== LIVE CONTAINER LOGS: payment-webhook-66f8db7b7-j9k21 ===") +
                "\n" + "  [" + sgr("90", "<ts>") + "] [" + sgr("91", "ERROR") +
                "] Connection refused (ECONNREFUSED): Failed to establish handshake with "
                "10.96.0.45:6379 after 3 retries\n" +
                "  [" + sgr("90", "<ts>") + "] [" + sgr("1;31", "FATAL") +
                "] Application panicked at src/main.rs:88: DatabaseUnavailableException. "
                "Container terminating with exit code 1\n\n");

  // The title is written before the pod is looked up, so it appears even for an unknown name,
  // without the closing blank line. The failure itself travels in the result and is not printed by
  // the view.
  VoidResult status = Ok{};
  const std::string missing =
      render(false, [&](Console& c) { status = print_pod_logs(c, kEngine, "nginx", 50); });
  EXPECT_EQ(missing, "\n=== LIVE CONTAINER LOGS: nginx ===\n");
  // Fatal, so that error() is read only from a result that really holds one.
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message, "Pod 'nginx' not found in cluster index");
}

TEST(ConsoleViews, RcaReportPlainAndColour) {
  // The report text is taken from the engine instead of being spelled out, so this test covers
  // what the view adds around it: a newline before and after, and with colour on a single 93
  // wrapped round the whole report.
  const std::string report = kEngine.diagnose("api-gateway-7b94d8f99-x2p41").value();
  EXPECT_EQ(
      render(false,
             [](Console& c) { (void)print_rca_report(c, kEngine, "api-gateway-7b94d8f99-x2p41"); }),
      "\n" + report + "\n");
  EXPECT_EQ(
      render(true,
             [](Console& c) { (void)print_rca_report(c, kEngine, "api-gateway-7b94d8f99-x2p41"); }),
      "\n\x1b[93m" + report + "\x1b[0m\n");

  // Unlike the log view, this one writes nothing at all for an unknown pod. Its message is also
  // shorter, without "in cluster index", so the two texts are not interchangeable.
  VoidResult status = Ok{};
  EXPECT_EQ(render(false, [&](Console& c) { status = print_rca_report(c, kEngine, "nginx"); }), "");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message, "Pod 'nginx' not found");
}

}  // namespace
}  // namespace talvora::console
