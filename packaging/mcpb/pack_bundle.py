#!/usr/bin/env python3
"""Packs an MCP Bundle (.mcpb): manifest.json and the files it names, in a zip.

The manifest's tool list is the one the built server itself announces
(tools/list), so the bundle cannot offer tools the program lacks or describe
them differently. The zip has fixed times and a fixed order: two builds give
the same bytes.

Usage: pack_bundle.py --manifest TEMPLATE --output BUNDLE
                      [--file NAME=PATH]... -- SERVER COMMAND...
The server command is run with "mcp" appended (Wine in front for a Windows
build on Linux).
"""

import argparse
import json
import os
import subprocess
import sys
import zipfile

# The earliest time a zip can record; fixed, so the bytes do not depend on
# when or where the bundle was built.
FIXED_TIME = (1980, 1, 1, 0, 0, 0)


def ask_server(command):
    """The server's identity and tools, from its own initialize and tools/list."""
    requests = [
        {"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {}},
        {"jsonrpc": "2.0", "id": 2, "method": "tools/list"},
    ]
    text = "".join(json.dumps(r) + "\n" for r in requests)
    run = subprocess.run(command + ["mcp"], input=text.encode(), stdout=subprocess.PIPE, check=True)
    replies = {}
    for line in run.stdout.decode("utf-8").splitlines():
        if line.strip():
            reply = json.loads(line)
            replies[reply["id"]] = reply
    return replies[1]["result"]["serverInfo"], replies[2]["result"]["tools"]


def member(name, mode):
    info = zipfile.ZipInfo(name, date_time=FIXED_TIME)
    info.compress_type = zipfile.ZIP_DEFLATED
    info.create_system = 3  # Unix, so that the permission bits below count
    info.external_attr = (0o100000 | mode) << 16
    return info


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--manifest", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--file", action="append", default=[], metavar="NAME=PATH")
    parser.add_argument("server", nargs="+")
    args = parser.parse_args()

    with open(args.manifest, encoding="utf-8") as f:
        manifest = json.load(f)
    identity, tools = ask_server(args.server)
    if identity["version"] != manifest["version"]:
        sys.exit(f"{args.output}: the server says version {identity['version']}, "
                 f"the manifest {manifest['version']}")
    manifest["tools"] = [{"name": t["name"], "description": t["description"]} for t in tools]

    files = [tuple(spec.split("=", 1)) for spec in args.file]
    names = [name for name, _ in files]
    entry_point = manifest["server"]["entry_point"]
    if entry_point not in names:
        sys.exit(f"{args.output}: the entry point {entry_point} is not among the files")
    if "icon" in manifest and manifest["icon"] not in names:
        sys.exit(f"{args.output}: the icon {manifest['icon']} is not among the files")

    # Written beside and renamed, so that a failed run leaves no bundle behind.
    part = args.output + ".part"
    with zipfile.ZipFile(part, "w", compresslevel=9) as bundle:
        text = json.dumps(manifest, indent=2, ensure_ascii=False) + "\n"
        bundle.writestr(member("manifest.json", 0o644), text.encode("utf-8"))
        for name, path in files:
            with open(path, "rb") as f:
                data = f.read()
            bundle.writestr(member(name, 0o755 if name == entry_point else 0o644), data)
    os.replace(part, args.output)


if __name__ == "__main__":
    main()
