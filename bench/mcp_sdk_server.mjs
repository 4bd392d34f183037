// The baseline: a minimal stdio MCP server built with the official TypeScript
// SDK, serving list_pods as a fixed text read from the file named by argv[2].
import { readFileSync } from "node:fs";
import { McpServer } from "@modelcontextprotocol/sdk/server/mcp.js";
import { StdioServerTransport } from "@modelcontextprotocol/sdk/server/stdio.js";

const text = readFileSync(process.argv[2], "utf8");
const server = new McpServer({ name: "sdk-baseline", version: "1.0.0" });
server.registerTool("list_pods", { description: "List pods." }, async () => ({
  content: [{ type: "text", text }],
}));
await server.connect(new StdioServerTransport());
