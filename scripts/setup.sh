#!/usr/bin/env bash
# Installs everything the build, the tests and the benchmarks need on a fresh
# Debian machine, then the pinned npm packages of the end-to-end tests.
#   scripts/setup.sh [--tests | --bench] [--windows] [--arm64]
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
# The Linux arm64 build (cmake/aarch64-linux-gnu.cmake): the cross compiler,
# the arm64 libraries it links (Debian's multiarch), and qemu-user, through
# which the kernel runs arm64 programs directly once registered below. The
# test programs load libstdc++ from where arm64 programs look for it.
arm64=0
if [[ " $* " == *" --arm64 "* ]]; then
  arm64=1
  packages+=(g++-aarch64-linux-gnu libssl-dev:arm64 libcurl4-openssl-dev:arm64
    libgtest-dev:arm64 libgmock-dev:arm64 libstdc++6:arm64 qemu-user-static binfmt-support)
fi
if [[ "${1:-}" == "--tests" || "${1:-}" == "--bench" ]]; then
  # clang and libFuzzer for the fuzzers.
  packages+=(chromium clang-14 libclang-rt-14-dev)
  # LLVM's linker links the test programs in a third of the time.
  packages+=(lld)
  # The check of the README's install path runs Debian's package checker.
  packages+=(lintian)
  # The machine's Node.js may come with its own npm; add Debian's only if absent.
  command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)
fi

sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
# Packages of another architecture are found only once dpkg knows it, and
# apt's lists must then be fetched again.
refresh=0
if ((arm64)) && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $sudo dpkg --add-architecture arm64
  refresh=1
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  refresh=1
fi
if ((refresh)); then
  $sudo apt-get update -q
fi
if ((${#missing[@]})); then
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# arm64 programs run directly (the tests run the arm64 build as they run any
# other): the kernel hands them to qemu-aarch64 through binfmt_misc, whose
# file system a container may not have mounted.
if ((arm64)); then
  if ! mountpoint -q /proc/sys/fs/binfmt_misc; then
    $sudo mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  fi
  if [[ ! -e /proc/sys/fs/binfmt_misc/qemu-aarch64 ]]; then
    $sudo update-binfmts --enable qemu-aarch64
  fi
fi

if [[ "${1:-}" == "--tests" || "${1:-}" == "--bench" ]]; then
  # Never let a test tool fetch a browser of its own: the tests use Debian's.
  export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
  # npm's warnings stay visible: an EBADENGINE warning means that a package
  # does not declare support for this Node.js.
  echo "Node.js $(node --version), npm $(npm --version)"
  npm ci --no-audit --no-fund
fi
