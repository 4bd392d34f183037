#!/usr/bin/env python3
"""Writes the third-party notices of one build of talvora.

What the build took in is read from the build itself, not from a list kept
by hand: every file the linker loaded (its map: the objects, the archives a
member was taken from, the shared libraries) and every header the compiler
read for the objects linked (the depfiles of those objects). Files of the
source and build trees are talvora's own; every other file is mapped to its
Debian package with `dpkg -S`, and each package to its component through
components.toml. A file of no package, or a package of no component, is an
error: the notices would be incomplete.

The output depends only on the components found, the Debian packages'
versions and the texts named: no time, no path of the build, a fixed order.

Usage: third_party_notices.py --components TOML --source-dir DIR --output FILE
           [--map LINKER_MAP] [--input PATH]... [--title TEXT]
"""

import argparse
import os
import re
import subprocess
import sys
import textwrap
import tomllib

RULE = "=" * 78


class NoticeError(Exception):
    pass


def under(path, folder):
    return os.path.commonpath([path, folder]) == folder


def map_inputs(map_path):
    """The files a link loaded, from GNU ld's map: (objects and shared
    libraries, archives of which a member was taken)."""
    link_dir = os.path.dirname(os.path.abspath(map_path))
    loaded, members_from = [], set()
    in_members = False
    with open(map_path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("Archive member included"):
                in_members = True
                continue
            if in_members and re.match(r"[A-Z][a-z]", line):
                in_members = False
            if in_members:
                found = re.match(r"(\S+?)\(", line)
                if found:
                    members_from.add(os.path.normpath(os.path.join(link_dir, found.group(1))))
            elif line.startswith("LOAD "):
                loaded.append(os.path.normpath(os.path.join(link_dir, line[5:].strip())))
    objects = [p for p in loaded if not p.endswith(".a")]
    archives = [p for p in loaded if p.endswith(".a") and p in members_from]
    return objects, archives


def depfile_paths(depfile):
    """The files a depfile names, relative ones resolved against the folder
    the compiler ran in (the one holding CMakeFiles/)."""
    with open(depfile, encoding="utf-8", errors="replace") as f:
        text = f.read().replace("\\\n", " ")
    compile_dir = depfile.split(os.sep + "CMakeFiles" + os.sep)[0]
    paths = []
    for token in re.split(r"(?<!\\)\s+", text):
        if not token or token.endswith(":"):
            continue
        token = token.replace("\\ ", " ")
        paths.append(os.path.normpath(os.path.join(compile_dir, token)))
    return paths


def own_depfiles(path, link_dir):
    """The depfiles of one of the build's own objects or archives, in CMake's
    layout: lib<target>.a beside CMakeFiles/<target>.dir/, and an object's
    depfile beside it. The objects.a of a Windows link holds the files listed
    in the objects1, objects2... beside it (relative to the link's folder)."""
    folder = os.path.dirname(path)
    if os.path.basename(path) == "objects.a" and folder.endswith(".dir"):
        objects = []
        for name in sorted(os.listdir(folder)):
            if re.fullmatch(r"objects[0-9]+", name):
                with open(os.path.join(folder, name), encoding="utf-8") as f:
                    objects += [os.path.join(link_dir, o) for o in f.read().split()]
        return [d for o in objects for d in own_depfiles(os.path.normpath(o), link_dir)]
    if path.endswith(".a"):
        name = os.path.basename(path)[3:-2]
        target_dir = os.path.join(folder, "CMakeFiles", name + ".dir")
        found = []
        for root, _, files in os.walk(target_dir):
            found += [os.path.join(root, f) for f in files if f.endswith(".d")]
        return sorted(found)
    return [path + ".d"] if os.path.exists(path + ".d") else []


def build_inputs(map_path, extra, own_trees):
    """Every outside file the build took in: real path -> the path as named
    (None when it was named through the build tree)."""
    named = list(extra)
    if map_path:
        link_dir = os.path.dirname(os.path.abspath(map_path))
        objects, archives = map_inputs(map_path)
        for path in objects + archives:
            if any(under(os.path.realpath(path), tree) for tree in own_trees):
                for depfile in own_depfiles(path, link_dir):
                    named += depfile_paths(depfile)
            else:
                named.append(path)
    inputs = {}
    for path in named:
        real = os.path.realpath(path)
        if any(under(real, tree) for tree in own_trees):
            continue
        # A link into the build tree (the Windows build's host-headers folder)
        # is known to dpkg by its target only.
        as_named = None if any(under(path, tree) for tree in own_trees) else path
        inputs.setdefault(real, as_named)
    return sorted(inputs.items())


def merged_usr_twin(path):
    """The other name of a file on a merged-/usr system: dpkg may know
    /usr/lib/x/libgcc_s.so.1 as /lib/x/libgcc_s.so.1, and the other way."""
    for top in ("lib", "lib32", "lib64", "libx32", "bin", "sbin"):
        if path.startswith(f"/usr/{top}/"):
            return path[4:]
        if path.startswith(f"/{top}/"):
            return "/usr" + path
    return None


def candidates(real, named):
    names = [p for p in (named, real) if p]
    return names + [t for t in map(merged_usr_twin, names) if t]


def owners(inputs, architecture):
    """Package (as dpkg names it, "libc6-dev:amd64") -> the inputs it owns.
    A header that several architectures' instances of one package share
    counts for the build's architecture only."""
    queries = sorted({p for real, named in inputs for p in candidates(real, named)})
    found = {}
    run = subprocess.run(["dpkg-query", "-S", *queries], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True, env=dict(os.environ, LC_ALL="C"))
    for line in run.stdout.splitlines():
        if line.startswith("diversion by") or ": " not in line:
            continue
        packages, path = line.split(": ", 1)
        if path in queries:
            found[path] = this_architecture([p.strip() for p in packages.split(",")], architecture)
    by_package, unowned = {}, []
    for real, named in inputs:
        packages = next((found[p] for p in candidates(real, named) if p in found), None)
        if not packages:
            unowned.append(named or real)
            continue
        for package in packages:
            by_package.setdefault(package, []).append(named or real)
    if unowned:
        raise NoticeError("these files of the build belong to no Debian package, so their "
                          "licence is unknown:\n  " + "\n  ".join(unowned))
    return by_package


def this_architecture(packages, architecture):
    kept = []
    for package in packages:
        name, _, arch = package.partition(":")
        siblings = [p for p in packages if p.partition(":")[0] == name]
        if not arch or len(siblings) == 1 or arch == architecture:
            kept.append(package)
    return kept


def package_facts(package):
    run = subprocess.run(
        ["dpkg-query", "-W", "-f", "${Version}\t${source:Package}\t${source:Version}", package],
        stdout=subprocess.PIPE, text=True, check=True)
    version, source, source_version = run.stdout.split("\t")
    return {"version": version, "source_package": source, "source_version": source_version}


def read_text(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read().rstrip() + "\n"
    except OSError as error:
        raise NoticeError(f"cannot read the licence text {path}: {error.strerror}") from error


def component_of(table):
    """Package name without architecture -> component key."""
    index = {}
    for key, entry in table.get("component", {}).items():
        for package in entry["packages"]:
            if package in index:
                raise NoticeError(f"components.toml: {package} is in both {index[package]} and {key}")
            index[package] = key
    return index


def section(lines, heading, entry, packages, texts):
    lines += [RULE, heading, RULE, ""]
    lines += textwrap.wrap("How: " + entry["how"], 78, subsequent_indent="  ")
    lines.append(f"Licence: {entry['licence']}")
    if packages:
        lines.append("Debian packages, as built against:")
        lines += [f"  {name} {facts['version']} (source package {facts['source_package']} "
                  f"{facts['source_version']})" for name, facts in packages]
    if "note" in entry:
        facts = packages[0][1] if packages else {}
        lines += [""] + entry["note"].format(**facts).splitlines()
    for title, text in texts:
        lines += ["", f"--- {title} ---", "", text]
    lines.append("")


def notices(table, by_package, source_dir, title):
    index = component_of(table)
    found = {}
    missing = []
    for package in sorted(by_package):
        name = package.split(":")[0]
        if name not in index:
            missing.append(f"{package} (for {by_package[package][0]})")
            continue
        found.setdefault(index[name], []).append(package)
    if missing:
        raise NoticeError("no entry in packaging/notices/components.toml for the Debian "
                          "package(s) that the build took files from:\n  " + "\n  ".join(missing) +
                          "\nAdd each to its component (name, licence, texts) before shipping it.")

    lines = [title, "", *"""talvora is released under the Apache License, Version 2.0 (LICENSE). It
also contains, compiled or linked in, the third-party components below,
each with its licence and, where the licence asks for it, its full text.
This list is made by the build from the files it compiled and linked and
the Debian packages they came from.""".splitlines(), ""]
    for key in sorted(found, key=lambda k: table["component"][k]["name"].lower()):
        entry = table["component"][key]
        packages = [(p, package_facts(p)) for p in sorted(found[key])]
        texts, seen = [], set()
        for text in entry["texts"]:
            if text == "copyright":
                for package in sorted(found[key]):
                    name = package.split(":")[0]
                    body = read_text(f"/usr/share/doc/{name}/copyright")
                    if body not in seen:
                        seen.add(body)
                        texts.append((f"Copyright and licence, from Debian's package {name}", body))
            else:
                texts.append((f"Full text: {os.path.basename(text)}", read_text(text)))
        section(lines, entry["name"], entry, packages, texts)
    for key in sorted(table.get("bundled", {})):
        entry = table["bundled"][key]
        texts = [(f"Licence: {os.path.basename(t)}", read_text(os.path.join(source_dir, t)))
                 for t in entry["texts"]]
        section(lines, entry["name"], entry, [], texts)
    return "\n".join(lines).rstrip() + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--components", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--build-dir", action="append", default=[],
                        help="a tree of the build's own files (more than one allowed)")
    parser.add_argument("--map", help="the linker map of the executable")
    parser.add_argument("--input", action="append", default=[], help="a further file taken in")
    parser.add_argument("--architecture", help="the build's Debian architecture (default: this machine's)")
    parser.add_argument("--title", default="Third-party notices for talvora")
    parser.add_argument("--output", required=True)
    args = parser.parse_args()

    own_trees = [os.path.realpath(t) for t in [args.source_dir, *args.build_dir]]
    try:
        with open(args.components, "rb") as f:
            table = tomllib.load(f)
        inputs = build_inputs(args.map, args.input, own_trees)
        if not inputs:
            raise NoticeError("the build took in no outside file: is the linker map complete?")
        architecture = args.architecture or subprocess.run(
            ["dpkg", "--print-architecture"], stdout=subprocess.PIPE, text=True,
            check=True).stdout.strip()
        text = notices(table, owners(inputs, architecture), args.source_dir, args.title)
    except NoticeError as error:
        sys.exit(f"{args.output}: {error}")
    part = args.output + ".part"
    with open(part, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    os.replace(part, args.output)


if __name__ == "__main__":
    main()
