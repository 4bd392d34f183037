#!/usr/bin/env bash
# Follows the README's Install section as a new user would, in a fresh build
# folder, and checks what it gives: the build prints no warning, the package
# passes lintian, the installed program runs, its completion loads in bash,
# zsh and fish as Debian's shells find it, and the copyright file covers
# everything the executable was built from.
#
#   scripts/check-install.sh [BUILD_FOLDER]     (default build/install-check)
set -uo pipefail
cd "$(dirname "$0")/.." || exit
build=${1:-build/install-check}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The README's commands, in order. The README must show exactly these, so
# that what users copy is what this runs.
expected_commands='bash scripts/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build build/release -j "$(nproc)"
(cd build/release && cpack -G DEB)
sudo apt install ./build/release/talvora_*.deb
cmake --install build/release --prefix ~/.local'
# Its subsections (other systems) are not part of it.
readme_commands=$(awk '/^##/{install = ($0 == "## Install"); next}
  install && /^```sh$/ {block = 1; next}
  install && /^```$/ {block = 0; next}
  install && block' README.md)
if [[ $readme_commands != "$expected_commands" ]]; then
  echo "FAIL: the README's Install commands are not the ones this check runs:"
  diff <(echo "$expected_commands") <(echo "$readme_commands")
  exit 1
fi

# Each command as written, in the fresh folder and with a scratch prefix.
# Installing into the system is the one step replaced: the package is
# unpacked into a scratch root instead.
root=$scratch/root
prefix=$scratch/prefix
rm -rf "$build"
while IFS= read -r command; do
  command=${command//build\/release/$build}
  command=${command//\~\/.local/$prefix}
  if [[ $command == "sudo apt install "* ]]; then
    command="dpkg -x ${command#sudo apt install } $root"
  fi
  echo "\$ $command"
  log=$scratch/command.log
  if ! bash -c "$command" > "$log" 2>&1; then
    cat "$log"
    echo "FAIL: $command"
    exit 1
  fi
  # The README's configure and build must print no warning at all.
  if [[ $command == cmake\ -S* || $command == cmake\ --build* ]] && grep -i 'warning' "$log"; then
    fail "warnings from: $command"
  fi
done <<< "$expected_commands"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
packages=("$build"/talvora_*.deb)
deb=${packages[0]}

# What the user meets, from the prefix and from the package.
for file in bin/talvora share/man/man1/talvora.1.gz share/bash-completion/completions/talvora \
  share/zsh/site-functions/_talvora share/fish/vendor_completions.d/talvora.fish \
  share/doc/talvora/copyright share/doc/talvora/changelog.gz share/doc/talvora/THIRD-PARTY-NOTICES.txt; do
  [[ -s $prefix/$file ]] || fail "cmake --install left no $file"
done
expected_files="./usr/bin/talvora
./usr/share/bash-completion/completions/talvora
./usr/share/doc/talvora/THIRD-PARTY-NOTICES.txt
./usr/share/doc/talvora/changelog.gz
./usr/share/doc/talvora/copyright
./usr/share/doc/talvora/fonts/OFL-JetBrainsMono.txt
./usr/share/doc/talvora/fonts/OFL-PlusJakartaSans.txt
./usr/share/fish/vendor_completions.d/talvora.fish
./usr/share/man/man1/talvora.1.gz
./usr/share/zsh/vendor-completions/_talvora"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | LC_ALL=C sort)
[[ $files == "$expected_files" ]] ||
  fail "the package holds other files:"$'\n'"$(diff <(echo "$expected_files") <(echo "$files"))"

# Debian's own checker: any error or warning fails; informational tags show.
lintian --fail-on error,warning --display-info "$deb" 2> >(grep -v 'root privileges' >&2) ||
  fail "lintian $deb"

talvora=$root/usr/bin/talvora
[[ $("$talvora" --version) == "talvora $version" ]] || fail "talvora --version: $("$talvora" --version)"
pods=$("$talvora" pods -o name) || fail "talvora pods -o name"
[[ $(grep -c '^pod/[a-z0-9-]*$' <<< "$pods") -eq 8 && $(wc -l <<< "$pods") -eq 8 ]] ||
  fail "talvora pods -o name: $pods"
zcat "$root/usr/share/doc/talvora/changelog.gz" > "$scratch/changelog"
[[ $(dpkg-parsechangelog -l "$scratch/changelog" -S Version) == "$version" ]] ||
  fail "the changelog's newest version is not $version"

# zsh: the package's folder must be one that Debian's zsh searches.
zsh_folder=$(dirname "$(cd "$root" && echo ./usr/share/zsh/*/_talvora)")
zsh_folder=${zsh_folder#.}
ZDOTDIR=$scratch zsh -c 'print -l $fpath' | grep -qxF "$zsh_folder" ||
  fail "zsh does not search $zsh_folder"
offers=$(PATH=$root/usr/bin:$PATH timeout 30 zsh -f scripts/zsh-offers.zsh "$root$zsh_folder" 'talvora p')
[[ $offers == pods ]] || fail "zsh completes 'talvora p' with: $offers"
# bash-completion and fish find completions through XDG_DATA_DIRS.
offers=$(XDG_DATA_DIRS=$root/usr/share bash -c '
  source /usr/share/bash-completion/bash_completion
  __load_completion talvora || exit 1
  COMP_WORDS=(talvora p) COMP_CWORD=1 COMP_LINE="talvora p" COMP_POINT=9
  _talvora talvora p talvora
  printf "%s\n" "${COMPREPLY[@]}"')
[[ $offers == pods ]] || fail "bash completes 'talvora p' with: $offers"
offers=$(PATH=$root/usr/bin:$PATH XDG_DATA_DIRS=$root/usr/share HOME=$scratch \
  fish -c 'complete -C "talvora p"' | cut -f1)
[[ $offers == pods ]] || fail "fish completes 'talvora p' with: $offers"

# Every file the executable was built from (each header, and each object the
# linker took in) comes from this tree or from a Debian package that the
# copyright file names.
map=$build/apps/talvora/talvora.map
{
  find "$build" -name '*.o.d' -exec cat {} + | tr ' \\' '\n\n' | grep '^/'
  awk '/^Archive member included/ {taken = 1; next} /^[A-Z][a-z]/ {taken = 0}
    taken && /^\// {sub(/\(.*/, ""); print}' "$map"
  awk '$1 == "LOAD" && $2 ~ /^\/.*\.o$/ {print $2}' "$map"
} | xargs -r realpath -m | sort -u | grep -v "^$PWD/" > "$scratch/sources"
[[ -s $scratch/sources ]] || fail "no source files found in $build"
xargs dpkg -S < "$scratch/sources" > "$scratch/owners" 2> "$scratch/unowned"
[[ -s $scratch/unowned ]] && fail "built from files of no Debian package:"$'\n'"$(cat "$scratch/unowned")"
while read -r package; do
  grep -q "Debian packages\?:.*\b$package\b" "$root/usr/share/doc/talvora/copyright" ||
    fail "the copyright file does not name $package, which the executable is built from"
done < <(cut -d: -f1 "$scratch/owners" | tr ',' '\n' | sed 's/ //g' | sort -u)

if ((failures > 0)); then
  echo "$failures install check(s) failed"
  exit 1
fi
echo "install checks passed: talvora $version, $(basename "$deb")"
