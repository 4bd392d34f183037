// Checks an MCP Bundle as a client meets it: the manifest is of the version
// the package calls its latest and passes `mcpb validate` (which also checks
// that the icon is a PNG), the bundle unpacks to the files the manifest
// names, the icon is the committed one (512 pixels square), and the
// server, started exactly as the manifest says (the code Claude Desktop uses
// turns mcp_config into a command), offers the manifest's tools and answers.
// Usage: node check_bundle.mjs <bundle.mcpb> <version> [launcher...]
// A launcher (Wine, for the Windows bundle on Linux) goes in front of the
// manifest's command.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve, sep } from "node:path";
import {
  getMcpConfigForManifest,
  LATEST_MANIFEST_VERSION,
  unpackExtension,
} from "@anthropic-ai/mcpb";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import {
  getDefaultEnvironment,
  StdioClientTransport,
} from "@modelcontextprotocol/sdk/client/stdio.js";

const [bundle, version, ...launcher] = process.argv.slice(2);
assert.ok(bundle && version, "usage: node check_bundle.mjs <bundle.mcpb> <version> [launcher...]");
const mcpbPackage = dirname(createRequire(import.meta.url).resolve("@anthropic-ai/mcpb"));
const mcpbCli = join(mcpbPackage, "cli", "cli.js");

// Every file under a folder, as "a/b" paths, sorted.
const filesUnder = (folder, prefix = "") =>
  readdirSync(folder, { withFileTypes: true })
    .flatMap((entry) =>
      entry.isDirectory()
        ? filesUnder(join(folder, entry.name), `${prefix}${entry.name}/`)
        : [`${prefix}${entry.name}`],
    )
    .sort();

const folder = mkdtempSync(join(tmpdir(), "talvora-mcpb-"));
try {
  const unpacked = await unpackExtension({ mcpbPath: bundle, outputDir: folder, silent: true });
  assert.ok(unpacked, "the bundle unpacks");
  execFileSync(process.execPath, [mcpbCli, "validate", join(folder, "manifest.json")], {
    stdio: ["ignore", "inherit", "inherit"],
  });
  const manifest = JSON.parse(readFileSync(join(folder, "manifest.json"), "utf8"));

  assert.equal(manifest.manifest_version, LATEST_MANIFEST_VERSION);
  assert.equal(manifest.version, version);
  assert.equal(manifest.license, "Apache-2.0");
  assert.equal(manifest.server.type, "binary");
  assert.deepEqual(manifest.compatibility.platforms, ["win32"]);
  // The entry point, the icon, the licences and the third-party notices, and
  // nothing else.
  const licences = [
    "LICENSE",
    "THIRD-PARTY-NOTICES.txt",
    "fonts/OFL-JetBrainsMono.txt",
    "fonts/OFL-PlusJakartaSans.txt",
  ];
  assert.deepEqual(
    filesUnder(folder),
    ["manifest.json", manifest.server.entry_point, manifest.icon, ...licences].sort(),
  );
  const icon = readFileSync(join(folder, manifest.icon));
  assert.deepEqual(icon, readFileSync("apps/talvora/windows/talvora.png"), "the committed icon");
  // The PNG header's width and height, which Claude Desktop wants at 512.
  assert.deepEqual([icon.readUInt32BE(16), icon.readUInt32BE(20)], [512, 512]);

  const config = await getMcpConfigForManifest({
    manifest,
    extensionPath: folder,
    systemDirs: {},
    userConfig: {},
    pathSeparator: sep,
  });
  assert.equal(resolve(config.command), join(folder, manifest.server.entry_point));
  assert.deepEqual(config.args, ["mcp"]);

  // Wine needs its own variables, which the SDK does not pass on by itself.
  const wine = Object.fromEntries(
    Object.entries(process.env).filter(([name]) => name.startsWith("WINE")),
  );
  const [command, ...args] = [...launcher, config.command, ...config.args];
  const transport = new StdioClientTransport({
    command,
    args,
    env: { ...getDefaultEnvironment(), ...wine, ...config.env },
    stderr: "pipe",
  });
  let stderr = "";
  transport.stderr.on("data", (chunk) => (stderr += chunk));
  const client = new Client({ name: "talvora-bundle-test", version: "1.0.0" });
  try {
    await client.connect(transport);
    assert.equal(client.getServerVersion().version, version);
    const { tools } = await client.listTools();
    assert.equal(tools.length, 5);
    assert.deepEqual(
      tools.map(({ name, description }) => ({ name, description })),
      manifest.tools,
    );
    const health = await client.callTool({ name: "cluster_health", arguments: {} });
    assert.equal(JSON.parse(health.content[0].text).cluster.total_pods, 8);
  } finally {
    await client.close();
  }
  assert.equal(stderr, "", "the server writes nothing on standard error");
} finally {
  rmSync(folder, { recursive: true, force: true });
}
console.log(`${bundle}: valid, unpacks to what its manifest names, and serves its five tools`);
// Wine's services, when this server's start was the first since wineserver
// began, keep the server's pipes open after it ends.
process.exit(0);
