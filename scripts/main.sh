#!/usr/bin/env bash
# The main job: build the library and its tools, write a sample file with the library's own
# writer, and dump it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"
out=build/release/sample.000
build/release/examples/write_sample "$out"
build/release/tools/iso8211dump "$out"
