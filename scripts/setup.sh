#!/usr/bin/env bash
# Installs everything the build, the tests and the benchmarks need on a fresh
# Debian machine, then the pinned npm packages of the end-to-end tests.
#   scripts/setup.sh [--tests | --bench] [--windows]
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake g++ pkg-config
  libasio-dev libcli11-dev nlohmann-json3-dev libssl-dev libcurl4-openssl-dev
  libgtest-dev libgmock-dev googletest
  openssl python3 curl
  groff-base man-db dpkg-dev file bash-completion zsh fish strace
)
if [[ "${1:-}" == "--bench" ]]; then
  packages+=(hyperfine wrk nginx-light time)
fi
# The Windows build (cmake/mingw-w64-x86_64.cmake) and its runs under Wine.
if [[ " $* " == *" --windows "* ]]; then
  # llvm: llvm-readobj, which lists the resources in talvora.exe.
  packages+=(g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 libgcrypt-mingw-w64-dev llvm)
fi
if [[ "${1:-}" == "--tests" || "${1:-}" == "--bench" ]]; then
  # clang and libFuzzer for the fuzzers.
  packages+=(chromium clang-14 libclang-rt-14-dev)
  # The check of the README's install path runs Debian's package checker.
  packages+=(lintian)
  # The machine's Node.js may come with its own npm; add Debian's only if absent.
  command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [[ "${1:-}" == "--tests" || "${1:-}" == "--bench" ]]; then
  # Never let a test tool fetch a browser of its own: the tests use Debian's.
  export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
  # npm's warnings stay visible: an EBADENGINE warning means that a package
  # does not declare support for this Node.js.
  echo "Node.js $(node --version), npm $(npm --version)"
  npm ci --no-audit --no-fund
fi
