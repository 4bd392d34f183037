#!/usr/bin/env bash
# Sets everything up, builds talvora, shows the cluster status banner and
# starts the Web HUD on http://127.0.0.1:7878 (Ctrl+C stops it). Arguments go
# to `talvora ui`, e.g. `-p 8080`.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF > /dev/null
cmake --build build/release -j "$(nproc)" --target talvora
build/release/apps/talvora/talvora status
exec build/release/apps/talvora/talvora ui "$@"
