#!/usr/bin/env node
// Fails when a package in package-lock.json declares an engines.node range
// that Debian 12's Node.js does not satisfy: such a package may refuse to run
// there, or run with a warning that nobody reads.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import semver from "semver";

const debianNode = "18.19.0";
const lockPath = process.argv[2] ?? join(dirname(fileURLToPath(import.meta.url)), "..", "package-lock.json");
const lock = JSON.parse(readFileSync(lockPath, "utf8"));

// Old packages wrote engines as a list of texts such as "node >= 0.4".
function nodeRange(engines) {
  if (Array.isArray(engines)) {
    const entry = engines.find((e) => /^node\b/.test(e));
    return entry === undefined ? undefined : entry.replace(/^node\s*/, "");
  }
  return engines?.node;
}

const refused = [];
let checked = 0;
for (const [path, entry] of Object.entries(lock.packages ?? {})) {
  const range = nodeRange(entry.engines);
  if (range === undefined) continue;
  checked++;
  const name = path === "" ? `${lock.name} (the project itself)` : path.replace(/^.*node_modules\//, "");
  if (semver.validRange(range) === null) {
    refused.push(`${name} ${entry.version ?? ""}: engines.node "${range}" is not a valid range`);
  } else if (!semver.satisfies(debianNode, range)) {
    refused.push(`${name} ${entry.version ?? ""}: engines.node "${range}" excludes Node.js ${debianNode}`);
  }
}

if (refused.length > 0) {
  console.error(`${lockPath}: ${refused.length} package(s) would not run on Node.js ${debianNode}:`);
  for (const line of refused) console.error(`  ${line}`);
  process.exit(1);
}
console.log(`${lockPath}: all ${checked} engines.node ranges accept Node.js ${debianNode}`);
