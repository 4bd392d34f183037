// Whole conversations through the stdio loop, in-process: input lines in,
// exact reply lines out.

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <regex>
#include <string>
#include <vector>

#include "engine/cluster_engine.h"
#include "mcp/mcp_server.h"

namespace talvora::mcp {
namespace {

// Feeds request lines to the stdio loop and compares the bytes it writes with literal replies.
// Most tests build input with call() or by hand, pass it to serve(), and strip the reply with
// tool_text() or without_clock() where the envelope or the clock would get in the way. This one
// const engine backs every test here, so pod names, counts and messages in the expected texts come
// from its records and must change along with them.
const engine::ClusterEngine kEngine = engine::ClusterEngine::create();
// Shows up again as "node_id" in the expected cluster_health reply.
const std::string kNodeId = "node-0123";

// An anonymous file holding `bytes`, positioned at its start.
int memory_file(const std::string& bytes) {
  // A memory file has no reader to wait for, so the loop can write any number of replies before
  // the test reads one; a pipe would block once its buffer was full.
  const int fd = ::memfd_create("mcp", 0);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot be used in a
  // function that returns int.
  EXPECT_GE(fd, 0);
  // The write leaves the offset at the end of the bytes. Without the rewind that follows, the loop
  // would see end of input at once.
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

// Rewinds first, because the descriptor shares its offset with whoever wrote through it and so
// stands at the end of the replies.
std::string read_all(int fd) {
  ::lseek(fd, 0, SEEK_SET);
  std::string out;
  char buffer[65536];
  ssize_t got;
  // Zero means end of file and a negative count an error; both end the loop and return what was
  // gathered so far. Appending by count keeps NUL bytes in the replies.
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
    out.append(buffer, static_cast<std::size_t>(got));
  return out;
}

// Runs one conversation from start to finish on the calling thread: serve_mcp returns when the
// input ends, and only then are the replies read. The descriptors stay open across that call, so
// closing them is this function's job.
std::string serve(const std::string& input) {
  const int in = memory_file(input);
  const int out = memory_file("");
  serve_mcp(in, out, kEngine, kNodeId);
  std::string replies = read_all(out);
  ::close(in);
  ::close(out);
  return replies;
}

// Log stamps follow the clock and the metrics time themselves.
std::string without_clock(std::string text) {
  // The fraction is optional but the +00:00 offset is not, so a stamp in another zone stays in the
  // text and fails the comparison.
  static const std::regex stamp(R"j(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00)j");
  // Matches a backslash before the closing quote, because the tool's JSON sits escaped inside a
  // JSON string. Group 1 keeps the member name, so a latency of 57 turns into the word LATENCY and
  // the rest stays as it was.
  static const std::regex latency(R"j((execution_latency_micros\\": )\d+)j");
  text = std::regex_replace(text, stamp, "STAMP");
  return std::regex_replace(text, latency, "$1LATENCY");
}

// Both arguments are spliced in as raw JSON text with no quoting or escaping, so a string id must
// bring its own quotes. The closing newline lets several calls be joined into one input.
std::string call(const std::string& id, const std::string& params) {
  return R"j({"jsonrpc":"2.0","id":)j" + id + R"j(,"method":"tools/call","params":)j" + params +
         "}\n";
}

// The text of the content item of a result line; any other line unchanged.
std::string tool_text(const std::string& reply) {
  // Cuts the text out by length: what follows the head, less the tail and the final newline. For a
  // text of [] the head ends just before the bracket and two characters are left. The result keeps
  // its JSON escapes, which is why expected texts spell out backslash-n and backslash-quote. An
  // error reply has no such head and comes back whole, so a failed comparison shows the error.
  const std::string head = R"j("result":{"content":[{"text":")j";
  const std::size_t at = reply.find(head);
  if (at == std::string::npos) return reply;
  const std::string tail = R"j(","type":"text"}]}})j";
  return reply.substr(at + head.size(), reply.size() - at - head.size() - tail.size() - 1);
}

// The same for both initialize requests below: the protocol version stays 2024-11-05 even when the
// client asks for 2099-01-01.
const std::string kIdentity =
    R"j({"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"description":"Talvora (Brightpane & q7c Killer)","name":"talvora","version":"1.0.0"}})j";

// One conversation of six requests, answered in the order they were sent.
TEST(McpTranscript, Methods) {
  // Method names are matched with case, so "Initialize" is unknown. The last request is in array
  // form, where position stands for the member: jsonrpc, id, method, params.
  const std::string input =
      R"j({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2099-01-01","capabilities":{"x":1}}})j"
      "\n"
      R"j({"jsonrpc":"2.0","id":2,"method":"initialize"})j"
      "\n"
      R"j({"jsonrpc":"2.0","id":7,"method":"resources/list"})j"
      "\n"
      R"j({"jsonrpc":"2.0","id":8,"method":"Initialize"})j"
      "\n"
      R"j({"jsonrpc":"2.0","id":9,"method":"ping"})j"
      "\n"
      R"j(["2.0",10,"tools/list",null])j"
      "\n";
  // Within each object the members are in alphabetical order, but the tools keep an order of their
  // own, and both are part of the expected bytes. "required" appears just for the two tools that
  // need a pod_name.
  const std::string catalogue =
      R"j({"tools":[)j"
      R"j({"description":"List pods across all or specific namespaces with status, restart counts, and resource usage.","inputSchema":{"properties":{"namespace":{"description":"Optional namespace filter (e.g. 'production', 'all')","type":"string"},"status":{"description":"Optional status filter (e.g. 'Running', 'CrashLoopBackOff', 'OOMKilled')","type":"string"}},"type":"object"},"name":"list_pods"},)j"
      R"j({"description":"Tail the latest log entries for a container in a pod with sub-millisecond latency.","inputSchema":{"properties":{"pod_name":{"description":"Name of the target pod","type":"string"},"tail_lines":{"description":"Number of recent lines to retrieve (default: 50)","type":"integer"}},"required":["pod_name"],"type":"object"},"name":"get_pod_logs"},)j"
      R"j({"description":"Perform deep Root Cause Analysis (RCA) on a crashing or pending pod with actionable remediation steps.","inputSchema":{"properties":{"pod_name":{"description":"Name of the failing pod to analyze","type":"string"}},"required":["pod_name"],"type":"object"},"name":"diagnose_pod"},)j"
      R"j({"description":"Inspect deployment rollouts, available replicas, and strategies across namespaces.","inputSchema":{"properties":{"namespace":{"description":"Optional namespace filter","type":"string"}},"type":"object"},"name":"list_deployments"},)j"
      R"j({"description":"Retrieve comprehensive cluster health score (0-100), node counts, and memory/CPU loads.","inputSchema":{"properties":{},"type":"object"},"name":"cluster_health"})j"
      R"j(]})j";
  // Replies to parsed requests put jsonrpc first, then id, then result or error.
  EXPECT_EQ(
      serve(input),
      R"j({"jsonrpc":"2.0","id":1,"result":)j" + kIdentity + "}\n" +
          R"j({"jsonrpc":"2.0","id":2,"result":)j" + kIdentity + "}\n" +
          R"j({"jsonrpc":"2.0","id":7,"error":{"code":-32601,"message":"Method 'resources/list' not found"}})j"
          "\n"
          R"j({"jsonrpc":"2.0","id":8,"error":{"code":-32601,"message":"Method 'Initialize' not found"}})j"
          "\n"
          R"j({"jsonrpc":"2.0","id":9,"result":{}})j"
          "\n"
          R"j({"jsonrpc":"2.0","id":10,"result":)j" +
          catalogue + "}\n");
}

// Messages without an "id" member are handled but never answered; an id of
// null is an id and gets its reply.
TEST(McpTranscript, NotificationsGetNoReply) {
  // The first three lines have no id, so not even the unknown method among them gets an error. The
  // array form has a slot for the id, so a null there counts as an id that is present.
  const std::string input =
      R"j({"jsonrpc":"2.0","method":"notifications/initialized"})j"
      "\n"
      R"j({"jsonrpc":"2.0","method":"no/such/method","params":{}})j"
      "\n"
      R"j({"jsonrpc":"2.0","method":"tools/call","params":{"name":"cluster_health"}})j"
      "\n"
      R"j({"jsonrpc":"2.0","id":null,"method":"no/such/method"})j"
      "\n"
      R"j(["2.0",null,"ping",null])j"
      "\n";
  // Just the last two of the five lines are answered.
  EXPECT_EQ(
      serve(input),
      R"j({"jsonrpc":"2.0","id":null,"error":{"code":-32601,"message":"Method 'no/such/method' not found"}})j"
      "\n"
      R"j({"jsonrpc":"2.0","id":null,"result":{}})j"
      "\n");
}

// The id is parsed and printed anew, not copied from the input, so its spelling may change while
// its value does not.
TEST(McpTranscript, EchoesIdsAsJsonValues) {
  const std::pair<std::string, std::string> cases[] = {
      {R"j("abc")j", R"j("abc")j"},
      {R"j({"z":1,"a":{"y":2,"b":[3,"\u0041"]}})j", R"j({"a":{"b":[3,"A"],"y":2},"z":1})j"},
      {"[1, 2.50, true]", "[1,2.5,true]"},
      {"1.50", "1.5"},
      {"-42", "-42"},
      {"18446744073709551615", "18446744073709551615"},
      {"1e3", "1000.0"},
      {"false", "false"},
  };
  for (const auto& [id, echoed] : cases) {
    // Names the case in a failure message, since the loop shares one assertion.
    SCOPED_TRACE(id);
    EXPECT_EQ(serve(R"j({"jsonrpc":"2.0","id":)j" + id + R"j(,"method":"ping"})j" + "\n"),
              R"j({"jsonrpc":"2.0","id":)j" + echoed + R"j(,"result":{}})j" + "\n");
  }
}

// Six bad lines give six replies: a parse error answers its own line and the loop goes on. The id
// is null even where the line holds a readable one.
TEST(McpTranscript, ParseErrorsCarryNullId) {
  // Columns count from 1 within the line, and the line number stays 1 because each line is parsed
  // by itself. The missing method is noticed at the closing brace, column 24 or 17; the second
  // "id" at the closing quote of its name, column 44. The last literal is not a raw string, so it
  // holds a real tab byte, at column 13.
  const std::string input =
      "x\n"
      R"j({"jsonrpc":"2.0","id":1})j"
      "\n"
      R"j({"jsonrpc":"2.0"})j"
      "\n"
      R"j(["2.0",1])j"
      "\n"
      R"j({"jsonrpc":"2.0","id":5,"method":"ping","id":6})j"
      "\n"
      "{\"jsonrpc\":\"\t\"}\n";
  // Parse errors list their members alphabetically, error before id before jsonrpc, unlike the
  // replies to parsed requests.
  EXPECT_EQ(
      serve(input),
      R"j({"error":{"code":-32700,"message":"Parse error: expected value at line 1 column 1"},"id":null,"jsonrpc":"2.0"})j"
      "\n"
      R"j({"error":{"code":-32700,"message":"Parse error: missing field `method` at line 1 column 24"},"id":null,"jsonrpc":"2.0"})j"
      "\n"
      R"j({"error":{"code":-32700,"message":"Parse error: missing field `method` at line 1 column 17"},"id":null,"jsonrpc":"2.0"})j"
      "\n"
      R"j({"error":{"code":-32700,"message":"Parse error: invalid length 2, expected struct JsonRpcRequest with 4 elements at line 1 column 9"},"id":null,"jsonrpc":"2.0"})j"
      "\n"
      R"j({"error":{"code":-32700,"message":"Parse error: duplicate field `id` at line 1 column 44"},"id":null,"jsonrpc":"2.0"})j"
      "\n"
      R"j({"error":{"code":-32700,"message":"Parse error: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 13"},"id":null,"jsonrpc":"2.0"})j"
      "\n");
}

// The unfiltered list comes first and serves as the reference for the filters that must have no
// effect.
TEST(McpTranscript, ListPods) {
  const std::string all = tool_text(serve(call("1", R"j({"name":"list_pods"})j")));
  // rfind with position 0 can match only at the very start, so this is a prefix check that does
  // not search the rest of the text.
  EXPECT_EQ(all.rfind(R"j([\n  {\n    \"age\": \"4d 18h\",\n    \"cpu_millicores\": 85,)j", 0), 0u)
      << all;
  std::size_t pods = 0;
  // The escaped quote after the word keeps "namespace" from being counted, which leaves one match
  // per pod.
  for (std::size_t at = all.find(R"j(\"name\")j"); at != std::string::npos;
       at = all.find(R"j(\"name\")j", at + 1)) {
    ++pods;
  }
  EXPECT_EQ(pods, 8u);
  // Filters of the wrong type, or arguments that are no object, filter nothing.
  for (const char* params : {R"j({"name":"list_pods","arguments":{"namespace":"all"}})j",
                             R"j({"name":"list_pods","arguments":{"namespace":"","status":7}})j",
                             R"j({"name":"list_pods","arguments":"production"})j",
                             R"j({"name":"list_pods","arguments":null,"extra":1})j"}) {
    SCOPED_TRACE(params);
    // The namespace "all" and an empty namespace both mean no filter, and a status of 7 is dropped
    // rather than refused.
    EXPECT_EQ(tool_text(serve(call("1", params))), all);
  }

  // The status filter ignores case: "crashloopbackoff" finds the pod whose status is
  // CrashLoopBackOff, and the reply keeps the record's own spelling.
  EXPECT_EQ(
      serve(call("5", R"j({"name":"list_pods","arguments":{"status":"crashloopbackoff"}})j")),
      R"j({"jsonrpc":"2.0","id":5,"result":{"content":[{"text":"[\n  {\n    \"age\": \"2h 45m\",\n    \"cpu_millicores\": 12,\n    \"diagnostic_recommendation\": \"Container crashed with exit code 1 (Connection refused to redis:6379). Check service redis-sentinel in namespace 'database' or verify network policy ingress rules.\",\n    \"exit_code\": 1,\n    \"ip\": \"10.244.1.29\",\n    \"last_event\": \"Back-off restarting failed container webhook-handler\",\n    \"memory_mb\": 34,\n    \"name\": \"payment-webhook-66f8db7b7-j9k21\",\n    \"namespace\": \"production\",\n    \"node\": \"edge-node-alpha\",\n    \"ready_containers\": \"0/1\",\n    \"restarts\": 14,\n    \"status\": \"CrashLoopBackOff\"\n  }\n]","type":"text"}]}})j"
      "\n");
  // A status that no pod has is no error: the result is an empty list, printed as [] without line
  // breaks.
  EXPECT_EQ(serve(call("6", R"j({"name":"list_pods","arguments":{"status":"Sleeping"}})j")),
            R"j({"jsonrpc":"2.0","id":6,"result":{"content":[{"text":"[]","type":"text"}]}})j"
            "\n");
  // With both filters given, the one pod returned satisfies each of them.
  EXPECT_EQ(
      tool_text(serve(call(
          "7",
          R"j({"name":"list_pods","arguments":{"namespace":"ai-pipelines","status":"OOMKILLED"}})j"))),
      R"j([\n  {\n    \"age\": \"42m\",\n    \"cpu_millicores\": 0,\n    \"diagnostic_recommendation\": \"Pod terminated with Exit Code 137 (OOMKilled). Increase container 'resources.limits.memory' from 256Mi to at least 512Mi in the deployment manifest.\",\n    \"exit_code\": 137,\n    \"ip\": \"10.244.4.19\",\n    \"last_event\": \"Pod exceeded memory limit 256Mi and was terminated by host kernel\",\n    \"memory_mb\": 256,\n    \"name\": \"analytics-batch-worker-491\",\n    \"namespace\": \"ai-pipelines\",\n    \"node\": \"edge-node-gamma\",\n    \"ready_containers\": \"0/1\",\n    \"restarts\": 3,\n    \"status\": \"OOMKilled\"\n  }\n])j");
}

TEST(McpTranscript, GetPodLogsTailLines) {
  // This pod has just two log records, so any limit of 2 or more gives this text.
  const std::string both =
      R"j([\n  {\n    \"level\": \"INFO\",\n    \"message\": \"Memory utilization warning: Container memory reached 254MB / 256MB limit (99.2%)\",\n    \"timestamp\": \"STAMP\"\n  },\n  {\n    \"level\": \"FATAL\",\n    \"message\": \"Linux kernel OOM-Killer invoked: score 892, cgroup killed by kernel. Process exited with code 137 (SIGKILL)\",\n    \"timestamp\": \"STAMP\"\n  }\n])j";
  // A limit of 1 keeps the later record, since the tail is taken from the end.
  const std::string last =
      R"j([\n  {\n    \"level\": \"FATAL\",\n    \"message\": \"Linux kernel OOM-Killer invoked: score 892, cgroup killed by kernel. Process exited with code 137 (SIGKILL)\",\n    \"timestamp\": \"STAMP\"\n  }\n])j";
  // The first half is spliced in right after the pod_name value, hence its leading comma. Values
  // that are no non-negative integer (a string, -1, 2.0, null) are accepted without an error, and
  // the largest unsigned 64-bit number must not overflow. Zero is a real limit, not a missing one,
  // and gives an empty list.
  const std::pair<std::string, std::string> cases[] = {
      {"", both},
      {R"j(,"tail_lines":"10")j", both},
      {R"j(,"tail_lines":-1)j", both},
      {R"j(,"tail_lines":2.0)j", both},
      {R"j(,"tail_lines":null)j", both},
      {R"j(,"tail_lines":18446744073709551615)j", both},
      {R"j(,"tail_lines":1)j", last},
      {R"j(,"tail_lines":0)j", "[]"},
  };
  for (const auto& [tail, text] : cases) {
    SCOPED_TRACE(tail);
    // The two closing braces end the arguments and then the params, both left open so that the
    // tail can go between.
    const std::string reply = serve(call(
        "3", R"j({"name":"get_pod_logs","arguments":{"pod_name":"analytics-batch-worker-491")j" +
                 tail + "}}"));
    EXPECT_EQ(without_clock(tool_text(reply)), text);
  }
  EXPECT_EQ(
      without_clock(serve(call(
          "4",
          R"j({"name":"get_pod_logs","arguments":{"pod_name":"api-gateway-7b94d8f99-x2p41"}})j"))),
      R"j({"jsonrpc":"2.0","id":4,"result":{"content":[{"text":"[\n  {\n    \"level\": \"INFO\",\n    \"message\": \"Pod api-gateway-7b94d8f99-x2p41 healthy and serving traffic on port 8080\",\n    \"timestamp\": \"STAMP\"\n  },\n  {\n    \"level\": \"INFO\",\n    \"message\": \"HTTP GET /healthz 200 OK (latency: 140µs)\",\n    \"timestamp\": \"STAMP\"\n  },\n  {\n    \"level\": \"INFO\",\n    \"message\": \"Processed 1,420 incoming RPC frames without packet loss. Zero cloud leaks.\",\n    \"timestamp\": \"STAMP\"\n  }\n]","type":"text"}]}})j"
      "\n");
}

TEST(McpTranscript, DiagnoseDeploymentsAndHealth) {
  // The report is a string with line breaks, inside JSON text, inside a JSON string. Its own
  // breaks are therefore escaped twice, while those of the surrounding layout are escaped once.
  EXPECT_EQ(
      serve(call(
          "7",
          R"j({"name":"diagnose_pod","arguments":{"pod_name":"payment-webhook-66f8db7b7-j9k21"}})j")),
      R"j({"jsonrpc":"2.0","id":7,"result":{"content":[{"text":"{\n  \"report\": \"=== TALVORA POD ROOT CAUSE ANALYSIS (RCA) ===\\nPod Name: payment-webhook-66f8db7b7-j9k21\\nNamespace: production\\nStatus: CrashLoopBackOff\\nRestart Count: 14\\nLast Container Exit Code: 1\\nLast Observed Event: Back-off restarting failed container webhook-handler\\n\\nACTIONABLE REMEDIATION:\\n  Container crashed with exit code 1 (Connection refused to redis:6379). Check service redis-sentinel in namespace 'database' or verify network policy ingress rules.\\n\"\n}","type":"text"}]}})j"
      "\n");
  // Deployments with no available replicas are listed like the others.
  EXPECT_EQ(
      serve(call("6", R"j({"name":"list_deployments","arguments":{"namespace":"production"}})j")),
      R"j({"jsonrpc":"2.0","id":6,"result":{"content":[{"text":"[\n  {\n    \"age\": \"4d\",\n    \"name\": \"api-gateway\",\n    \"namespace\": \"production\",\n    \"replicas_available\": 2,\n    \"replicas_desired\": 2,\n    \"replicas_ready\": 2,\n    \"strategy\": \"RollingUpdate\"\n  },\n  {\n    \"age\": \"2h\",\n    \"name\": \"payment-webhook\",\n    \"namespace\": \"production\",\n    \"replicas_available\": 0,\n    \"replicas_desired\": 1,\n    \"replicas_ready\": 0,\n    \"strategy\": \"RollingUpdate\"\n  }\n]","type":"text"}]}})j"
      "\n");
  // A namespace without deployments gives an empty list, not an error.
  EXPECT_EQ(tool_text(serve(
                call("6", R"j({"name":"list_deployments","arguments":{"namespace":"nowhere"}})j"))),
            "[]");
  // Arguments the tool does not read are ignored. Only the latency is masked; the other figures
  // follow from the engine's records, for example 6 running, 2 crashing and 0 pending pods out of
  // 8.
  EXPECT_EQ(
      without_clock(
          serve(call("3", R"j({"name":"cluster_health","arguments":{"ignored":true}})j"))),
      R"j({"jsonrpc":"2.0","id":3,"result":{"content":[{"text":"{\n  \"cloud_cost\": \"$0.00 / month\",\n  \"cluster\": {\n    \"cluster_name\": \"ondrel-talvora-edge-01\",\n    \"crashing_pods\": 2,\n    \"current_context\": \"arn:talvora:k8s:edge-nodes:cluster/prod-apac\",\n    \"execution_latency_micros\": LATENCY,\n    \"health_score\": 70,\n    \"pending_pods\": 0,\n    \"ready_nodes\": 5,\n    \"running_pods\": 6,\n    \"total_cpu_millicores\": 989,\n    \"total_memory_mb\": 2740,\n    \"total_nodes\": 5,\n    \"total_pods\": 8\n  },\n  \"mode\": \"100% On-Device Air-Gapped\",\n  \"node_id\": \"node-0123\"\n}","type":"text"}]}})j"
      "\n");
}

TEST(McpTranscript, ToolFailures) {
  // Tool names are matched with case. A name that is no string, or params that are no object,
  // count as an empty name, so nothing follows the colon. A missing or mistyped pod_name likewise
  // becomes an empty one. The two pod tools word their message differently.
  const std::pair<std::string, std::string> cases[] = {
      {R"j({"name":"nope"})j", "Unknown tool: nope"},
      {R"j({"name":"List_Pods"})j", "Unknown tool: List_Pods"},
      {R"j({"name":7})j", "Unknown tool: "},
      {R"j("list_pods")j", "Unknown tool: "},
      {R"j({"name":"get_pod_logs","arguments":{"pod_name":"x"}})j",
       "Pod 'x' not found in cluster index"},
      {R"j({"name":"get_pod_logs"})j", "Pod '' not found in cluster index"},
      {R"j({"name":"diagnose_pod","arguments":{"pod_name":"x"}})j", "Pod 'x' not found"},
      {R"j({"name":"diagnose_pod","arguments":{"pod_name":["x"]}})j", "Pod '' not found"},
  };
  for (const auto& [params, message] : cases) {
    SCOPED_TRACE(params);
    // Tool failures share the code -32000 and come as a JSON-RPC error, not as a result that holds
    // an error text.
    EXPECT_EQ(
        serve(call("2", params)),
        R"j({"jsonrpc":"2.0","id":2,"error":{"code":-32000,"message":")j" + message + "\"}}\n");
  }
  // Leaving out params altogether has the same outcome as params without a usable name.
  EXPECT_EQ(serve(R"j({"jsonrpc":"2.0","id":2,"method":"tools/call"})j"),
            R"j({"jsonrpc":"2.0","id":2,"error":{"code":-32000,"message":"Unknown tool: "}})j"
            "\n");
}

// Framing: what counts as a line, what is skipped, what ends the loop.
TEST(McpLoop, Framing) {
  // Has no newline, so that each case below can choose its own line ending or leave it out.
  const std::string ping = R"j({"jsonrpc":"2.0","id":1,"method":"ping"})j";
  const std::string pong = R"j({"jsonrpc":"2.0","id":1,"result":{}})j"
                           "\n";
  // The error is at column 1 because U+200B is not trimmed and is the first thing the parser
  // meets.
  const std::string not_a_value =
      R"j({"error":{"code":-32700,"message":"Parse error: expected value at line 1 column 1"},"id":null,"jsonrpc":"2.0"})j"
      "\n";
  // Blank lines are skipped, and a last line needs no newline. Trimming covers Unicode white space
  // such as U+00A0, U+3000 and U+0085, not just ASCII. The bad sequences are a byte that UTF-8
  // does not use, an encoded surrogate, an overlong form and a sequence cut short by the end of
  // input. Requests before such a line are answered; the line itself and those after it are not.
  const std::pair<std::string, std::string> cases[] = {
      {"\n   \n\r\n\t\r\n" + ping + "\n", pong},
      {ping + "\r\n", pong},
      {ping, pong},
      {ping + "\n" + ping, pong + pong},
      {"\u00a0\u3000" + ping + "\u2029\u0085\r\n\u205f\n", pong},
      {"\r", ""},
      {"", ""},
      // A line that is not UTF-8 ends the loop without a reply.
      {ping + "\n\xff\n" + ping + "\n", pong},
      {ping + "\n{\"jsonrpc\":\"\xed\xa0\x80\"}\n" + ping + "\n", pong},
      {"\xc0\xaf" + ping + "\n", ""},
      {ping + "\n" + ping + "\xe2\x82", pong},
      // Valid UTF-8 outside the white-space set is no white space.
      {"\u200b" + ping + "\n", not_a_value},
  };
  for (const auto& [input, output] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(serve(input), output);
  }
}

TEST(McpLoop, LongLineAcrossManyReads) {
  // The name comes back whole in the error, so a byte lost or repeated where two reads meet would
  // show. The ping behind it checks that input following the long line is kept.
  const std::string text(3'000'000, 'a');
  const std::string input =
      R"j({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")j" + text + "\"}}\n" +
      R"j({"jsonrpc":"2.0","id":2,"method":"ping"})j";
  EXPECT_EQ(serve(input),
            R"j({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"Unknown tool: )j" + text +
                "\"}}\n" + R"j({"jsonrpc":"2.0","id":2,"result":{}})j" + "\n");
}

// A line of 20 MiB, nearly all of it empty objects in params, gets the same
// reply as the line without them.
TEST(McpLoop, HugeParamsAreAnsweredAsSmallOnes) {
  std::string filler;
  // 20 MiB divided by 3 is 6,990,506 rounded down, which gives 20,971,518 bytes; the final pair
  // without a comma brings it to 20,971,520, exactly 20 MiB, and keeps the array valid JSON.
  for (std::size_t i = 0; i < 20 * 1024 * 1024 / 3; ++i) filler += "{},";
  filler += "{}";
  // In the second case pod_name comes after the filler, so it is found only if parsing carries on
  // past the empty objects.
  const std::pair<std::string, std::string> cases[] = {
      {R"j({"jsonrpc":"2.0","id":1,"method":"tools/list","params":[)j" + filler + "]}\n",
       R"j({"jsonrpc":"2.0","id":1,"method":"tools/list","params":[]})j"
       "\n"},
      {call("2", R"j({"name":"diagnose_pod","x":[{}],"arguments":{"y":[)j" + filler +
                     R"j(],"pod_name":"p"}})j"),
       call("2", R"j({"name":"diagnose_pod","arguments":{"pod_name":"p"}})j")},
  };
  for (const auto& [huge, small] : cases) {
    SCOPED_TRACE(small);
    const std::string reply = serve(huge);
    EXPECT_EQ(reply, serve(small));
    // Two empty replies would also be equal, so this makes sure there was an answer at all.
    EXPECT_NE(reply.find("\"id\":"), std::string::npos);
  }
}

// A reader that has gone loses the replies; the loop still reads to the end.
TEST(McpLoop, ClosedOutputIsIgnored) {
  // By default a write to a pipe without a reader kills the process; with the signal ignored, the
  // write fails with an error instead. The setting holds for the whole process, later tests
  // included.
  std::signal(SIGPIPE, SIG_IGN);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ::close(pipe_fds[0]);
  std::string input;
  for (int i = 0; i < 100; ++i)
    input += R"j({"jsonrpc":"2.0","id":1,"method":"tools/list"})j"
             "\n";
  // Input comes from a memory file rather than a second pipe because its offset can be examined
  // afterwards.
  const int in = memory_file(input);
  serve_mcp(in, pipe_fds[1], kEngine, kNodeId);
  // The offset is shared with the loop, so it equals the input size only if reading went on to the
  // end despite the failed writes.
  EXPECT_EQ(::lseek(in, 0, SEEK_CUR), static_cast<off_t>(input.size()));
  ::close(in);
  ::close(pipe_fds[1]);
}

TEST(McpLoop, MissingInputEndsQuietly) {
  const int out = memory_file("");
  // Reading from descriptor -1 fails at once; the loop must then return without writing a reply.
  serve_mcp(-1, out, kEngine, kNodeId);
  EXPECT_EQ(read_all(out), "");
  ::close(out);
}

}  // namespace
}  // namespace talvora::mcp
