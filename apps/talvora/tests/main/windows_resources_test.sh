#!/usr/bin/env bash
# talvora.exe carries its icon, its application manifest and its version
# details: the committed icon's every size, the manifest's identity and
# settings, and the version resource naming the version that
# `talvora.exe --version` prints and the LICENSE's copyright line.
#
#   windows_resources_test.sh LLVM_READOBJ WINE TALVORA_EXE LICENSE ICO
set -euo pipefail

readobj=$1 wine=$2 program=$3 license=$4 ico=$5
[[ -n $readobj && -x $readobj ]] || { echo "FAIL: llvm-readobj not found (scripts/setup.sh --windows installs it)"; exit 1; }

version_line=$("$wine" "$program" --version | tr -d '\r')
python3 - "$version_line" "$license" "$ico" <("$readobj" --coff-resources "$program") <<'PY'
import re, struct, sys
import xml.etree.ElementTree as ET

version_line, license_path, ico_path, listing = sys.argv[1:5]
failures = []
def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)

# llvm-readobj prints each resource's bytes as a hex dump under its type and
# its number: resources[type][number].
resources, kind, number = {}, None, None
for line in open(listing):
    found = re.match(r"\s*Type: (\S+) \(ID \d+\)", line)
    if found:
        kind, number = found.group(1), None
        resources[kind] = {}
        continue
    found = re.match(r"\s*Name: \(ID (\d+)\)", line)
    if found and kind:
        number = int(found.group(1))
        resources[kind][number] = bytearray()
        continue
    found = re.match(r"\s*[0-9A-F]{4}: ((?:[0-9A-F]{2,8} ?)+)\s*\|", line)
    if found and kind and number is not None:
        resources[kind][number] += bytes.fromhex(found.group(1).replace(" ", ""))
types = ["GROUP_ICON", "ICON", "MANIFEST", "VERSIONINFO"]
check(sorted(resources) == types, f"resource types {sorted(resources)}, expected {types}")
def only(kind, default):
    found = list(resources.get(kind, {}).values())
    check(len(found) <= 1, f"one {kind} resource")
    return bytes(found[0]) if found else default

# The icon: one group, whose entries name the committed .ico's images, every
# size of it, byte for byte. A width or height of 0 means 256.
def icon_directory(data, entry_size):
    _, kind, count = struct.unpack_from("<HHH", data)
    entries = []
    for i in range(count):
        width, height, colours, _, planes, bits, size, at = struct.unpack_from(
            "<BBBBHHII" if entry_size == 16 else "<BBBBHHIH", data, 6 + i * entry_size)
        entries.append(((width or 256, height or 256), bits, size, at))
    return kind, entries
ico = open(ico_path, "rb").read()
ico_kind, ico_entries = icon_directory(ico, 16)
ico_images = {dimensions: ico[at:at + size] for dimensions, _, size, at in ico_entries}
sizes = sorted(width for (width, _) in ico_images)
check(ico_kind == 1 and sizes == [16, 24, 32, 48, 64, 256], f"{ico_path} holds sizes {sizes}")
groups = resources.get("GROUP_ICON", {})
check(list(groups) == [1], f"icon groups {list(groups)}, expected 1")
group_kind, group_entries = icon_directory(bytes(groups.get(1, b"\0" * 6)), 14)
check(group_kind == 1, "the icon group is of icons")
shown = {}
for dimensions, bits, size, number in group_entries:
    image = bytes(resources.get("ICON", {}).get(number, b""))
    check(len(image) == size, f"icon {number} has the size its group gives")
    shown[dimensions] = image
check(shown == ico_images, "the icon group holds exactly the images of " + ico_path)

manifest = ET.fromstring(only("MANIFEST", b"<none/>"))
def manifest_element(path):
    element = manifest.find(path, {
        "v1": "urn:schemas-microsoft-com:asm.v1",
        "v3": "urn:schemas-microsoft-com:asm.v3",
        "c": "urn:schemas-microsoft-com:compatibility.v1",
        "s16": "http://schemas.microsoft.com/SMI/2016/WindowsSettings",
        "s19": "http://schemas.microsoft.com/SMI/2019/WindowsSettings"})
    return element
version = version_line.removeprefix("talvora ")
numbers = version.split(".")
version_four = ".".join(numbers + ["0"] * (4 - len(numbers)))
identity = manifest_element("v1:assemblyIdentity")
check(identity is not None and identity.attrib == {
    "type": "win32", "name": "talvora", "version": version_four, "processorArchitecture": "amd64"},
    f"assemblyIdentity {None if identity is None else identity.attrib}")
check(len(manifest) > 0 and manifest[0] is identity, "assemblyIdentity comes first")
level = manifest_element("v3:trustInfo/v3:security/v3:requestedPrivileges/v3:requestedExecutionLevel")
check(level is not None and level.get("level") == "asInvoker", "requestedExecutionLevel asInvoker")
windows10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
supported = manifest_element("c:compatibility/c:application/c:supportedOS")
check(supported is not None and supported.get("Id") == windows10, "supportedOS Windows 10 and 11")
long_paths = manifest_element("v3:application/v3:windowsSettings/s16:longPathAware")
check(long_paths is not None and long_paths.text == "true", "longPathAware true")
code_page = manifest_element("v3:application/v3:windowsSettings/s19:activeCodePage")
check(code_page is not None and code_page.text == "UTF-8", "activeCodePage UTF-8")

# VS_VERSIONINFO: nested blocks of length, value length, type, UTF-16 key,
# padding to 4 bytes, value, children.
def blocks(data, start, end):
    while start + 6 <= end:
        length, value_length, is_text = (int.from_bytes(data[start + i:start + i + 2], "little")
                                         for i in (0, 2, 4))
        if length == 0:
            return
        key_end = data.index(b"\0\0", start + 6)
        while (key_end - start) % 2:
            key_end = data.index(b"\0\0", key_end + 1)
        key = data[start + 6:key_end].decode("utf-16-le")
        value_at = (key_end + 2 + 3) & ~3
        value_size = value_length * 2 if is_text else value_length
        value = data[value_at:value_at + value_size]
        children_at = (value_at + value_size + 3) & ~3
        yield key, value, is_text, children_at, start + length
        start = (start + length + 3) & ~3

info = only("VERSIONINFO", b"")
strings, fixed = {}, b""
def walk(start, end):
    global fixed
    for key, value, is_text, children_at, block_end in blocks(info, start, end):
        if key == "VS_VERSION_INFO":
            fixed = value
        if is_text and value:
            strings[key] = value.decode("utf-16-le").rstrip("\0")
        walk(children_at, block_end)
walk(0, len(info))

def four_part(most, least):
    return f"{most >> 16}.{most & 0xFFFF}.{least >> 16}.{least & 0xFFFF}"
words = [int.from_bytes(fixed[i:i + 4], "little") for i in range(0, len(fixed), 4)]
check(len(words) >= 6 and words[0] == 0xFEEF04BD, "VS_FIXEDFILEINFO present")
if len(words) >= 6:
    check(four_part(words[2], words[3]) == version_four,
          f"file version {four_part(words[2], words[3])}, --version says {version}")
    check(four_part(words[4], words[5]) == version_four,
          f"product version {four_part(words[4], words[5])}, --version says {version}")
copyright_line = next(l.strip() for l in open(license_path) if l.startswith("Copyright "))
expected = {
    "FileVersion": version,
    "ProductVersion": version,
    "ProductName": "talvora",
    "InternalName": "talvora",
    "OriginalFilename": "talvora.exe",
    "LegalCopyright": copyright_line,
    "CompanyName": re.sub(r"^Copyright [-0-9, ]+", "", copyright_line),
}
for key, value in expected.items():
    check(strings.get(key) == value, f"{key} is {strings.get(key)!r}, expected {value!r}")
check(bool(strings.get("FileDescription")), "FileDescription present")
if failures:
    sys.exit(1)
print(f"icon ({len(shown)} sizes), manifest and version {version} checks passed")
PY
