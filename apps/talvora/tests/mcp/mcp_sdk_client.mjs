// A real MCP client against `talvora mcp`: the official TypeScript SDK starts
// the server over stdio, initialises it, lists the tools and calls each one.
// Usage: node mcp_sdk_client.mjs <path to talvora>
import assert from "node:assert/strict";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const executable = process.argv[2];
assert.ok(executable, "usage: node mcp_sdk_client.mjs <talvora>");

const transport = new StdioClientTransport({ command: executable, args: ["mcp"], stderr: "pipe" });
let stderr = "";
transport.stderr.on("data", (chunk) => (stderr += chunk));
const client = new Client({ name: "talvora-sdk-test", version: "1.0.0" });

const text = (result) => {
  assert.equal(result.isError, undefined);
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, "text");
  return result.content[0].text;
};

try {
  await client.connect(transport);
  assert.deepEqual(client.getServerVersion(), {
    name: "talvora",
    version: "1.0.0",
    description: "Talvora (Brightpane & q7c Killer)",
  });
  assert.deepEqual(client.getServerCapabilities(), { tools: {} });
  await client.ping();

  const { tools } = await client.listTools();
  assert.deepEqual(
    tools.map((tool) => tool.name),
    ["list_pods", "get_pod_logs", "diagnose_pod", "list_deployments", "cluster_health"],
  );
  assert.deepEqual(tools[1].inputSchema.required, ["pod_name"]);
  assert.deepEqual(tools[4].inputSchema, { type: "object", properties: {} });

  const pods = text(await client.callTool({ name: "list_pods", arguments: { namespace: "all" } }));
  assert.ok(pods.startsWith('[\n  {\n    "age": "4d 18h",\n    "cpu_millicores": 85,'), pods);
  assert.equal(JSON.parse(pods).length, 8);
  const crashing = JSON.parse(
    text(await client.callTool({ name: "list_pods", arguments: { status: "oomkilled" } })),
  );
  assert.deepEqual(crashing.map((pod) => pod.name), ["analytics-batch-worker-491"]);

  const logs = JSON.parse(
    text(
      await client.callTool({
        name: "get_pod_logs",
        arguments: { pod_name: "payment-webhook-66f8db7b7-j9k21", tail_lines: 2 },
      }),
    ),
  );
  assert.deepEqual(logs.map((entry) => Object.keys(entry)), [
    ["level", "message", "timestamp"],
    ["level", "message", "timestamp"],
  ]);
  assert.deepEqual(logs.map((entry) => entry.level), ["ERROR", "FATAL"]);

  const report = JSON.parse(
    text(
      await client.callTool({
        name: "diagnose_pod",
        arguments: { pod_name: "payment-webhook-66f8db7b7-j9k21" },
      }),
    ),
  ).report;
  assert.ok(report.startsWith("=== TALVORA POD ROOT CAUSE ANALYSIS (RCA) ===\nPod Name: "), report);

  const deployments = text(
    await client.callTool({ name: "list_deployments", arguments: { namespace: "production" } }),
  );
  assert.deepEqual(JSON.parse(deployments).map((d) => d.name), ["api-gateway", "payment-webhook"]);

  const health = JSON.parse(text(await client.callTool({ name: "cluster_health" })));
  assert.deepEqual(Object.keys(health), ["cloud_cost", "cluster", "mode", "node_id"]);
  assert.equal(health.cloud_cost, "$0.00 / month");
  assert.equal(health.mode, "100% On-Device Air-Gapped");
  assert.equal(health.cluster.total_pods, 8);
  assert.equal(health.cluster.health_score, 70);
  assert.match(health.node_id, /./);

  // Tool failures arrive as JSON-RPC errors.
  await assert.rejects(
    client.callTool({ name: "diagnose_pod", arguments: { pod_name: "x" } }),
    (error) => error.code === -32000 && error.message.includes("Pod 'x' not found"),
  );
  await assert.rejects(
    client.callTool({ name: "get_pod_logs", arguments: { pod_name: "x" } }),
    (error) => error.code === -32000 && error.message.includes("Pod 'x' not found in cluster index"),
  );
  await assert.rejects(client.listResources(), (error) => error.code === -32601);
} finally {
  await client.close();
}
assert.equal(stderr, "", "the server writes nothing on standard error");
console.log("MCP SDK client: all checks passed");
