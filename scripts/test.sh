#!/usr/bin/env bash
# Every test: the C++ suite built with -Werror under AddressSanitizer and
# UndefinedBehaviorSanitizer, an installed-package consumer build, and a short run of
# each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs="$(nproc)"

cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j"$jobs"
ctest --preset sanitize -j"$jobs"

# The installed package: headers, library and find_package(iso8211) for a consumer.
prefix="$(pwd)/build/sanitize/install"
rm -rf "$prefix" build/consumer
cmake --install build/sanitize --prefix "$prefix" >/dev/null
cmake -S tests/consumer -B build/consumer -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_BUILD_TYPE=Debug -DISO8211_SANITIZE=ON >/dev/null
cmake --build build/consumer -j"$jobs" >/dev/null
build/consumer/consumer
echo "consumer: 1 passed, 0 failed"

if [ -f fuzz/CMakeLists.txt ]; then
  bash scripts/fuzz.sh "${ISO8211_FUZZ_SECONDS:-60}"
fi
