#!/bin/bash
# Installs the build into a scratch prefix, builds the Debian package, checks
# its metadata and contents, unpacks it into a scratch root and runs the
# program from there.
set -u
build="$1"
# shellcheck source=checks.sh
source "$(dirname "$0")/checks.sh"

cmake --build "$build" --target talvora talvora_completions talvora_man_page talvora_changelog talvora_notices > "$scratch/build.log" 2>&1 ||
  { cat "$scratch/build.log"; exit 1; }

prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" > /dev/null || fail "cmake --install"
for file in bin/talvora share/man/man1/talvora.1.gz share/bash-completion/completions/talvora \
  share/zsh/site-functions/_talvora share/fish/vendor_completions.d/talvora.fish \
  share/doc/talvora/copyright share/doc/talvora/changelog.gz \
  share/doc/talvora/fonts/OFL-JetBrainsMono.txt share/doc/talvora/fonts/OFL-PlusJakartaSans.txt \
  share/doc/talvora/THIRD-PARTY-NOTICES.txt; do
  [[ -s $prefix/$file ]] || fail "installed $file"
done
[[ -x $prefix/bin/talvora ]] || fail "bin/talvora is not executable"
cmp -s "$prefix/share/bash-completion/completions/talvora" <("$prefix/bin/talvora" completion bash) ||
  fail "installed bash completion differs from talvora completion bash"
cmp -s "$prefix/share/fish/vendor_completions.d/talvora.fish" <("$prefix/bin/talvora" completion fish) ||
  fail "installed fish completion differs from talvora completion fish"

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/package" > "$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; exit 1; }
packages=("$scratch"/package/talvora_*.deb)
[[ ${#packages[@]} -eq 1 && -f ${packages[0]} ]] || { fail "one package: ${packages[*]}"; exit 1; }
deb="${packages[0]}"
# The build's own (a cross build names it), else this machine's.
arch=$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[[ -n $arch ]] || arch="$(dpkg --print-architecture)"
[[ $(basename "$deb") == "talvora_1.0.0_$arch.deb" ]] || fail "file name $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == talvora ]] || fail "Package: $(field Package)"
[[ $(field Version) == 1.0.0 ]] || fail "Version: $(field Version)"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture: $(field Architecture)"
[[ $(field Maintainer) == "talvora developers <talvora@example.org>" ]] ||
  fail "Maintainer: $(field Maintainer)"
[[ -n $(field Description) ]] || fail "no Description"
depends="$(field Depends)"
[[ $depends == *libcurl4* ]] || fail "Depends lacks libcurl4: $depends"
[[ $depends == *libssl3* ]] || fail "Depends lacks libssl3: $depends"
[[ $depends == *libc6* ]] || fail "Depends lacks the computed libc6: $depends"
dpkg-deb -I "$deb" | grep -q '^ Package: talvora$' || fail "dpkg-deb -I"

contents="$(dpkg-deb -c "$deb" | awk '{print $6}')"
for file in ./usr/bin/talvora ./usr/share/man/man1/talvora.1.gz \
  ./usr/share/bash-completion/completions/talvora ./usr/share/zsh/vendor-completions/_talvora \
  ./usr/share/fish/vendor_completions.d/talvora.fish ./usr/share/doc/talvora/copyright \
  ./usr/share/doc/talvora/changelog.gz ./usr/share/doc/talvora/THIRD-PARTY-NOTICES.txt; do
  grep -qxF "$file" <<< "$contents" || fail "package lacks $file"
done
grep -q -e '_test\|gtest\|node_modules' <<< "$contents" && fail "package holds test files"

root="$scratch/root"
dpkg -x "$deb" "$root" || fail "dpkg -x"
version="$("$root/usr/bin/talvora" --version)"
[[ $version == "talvora 1.0.0" ]] || fail "installed talvora --version: '$version'"

finish "install and package"
