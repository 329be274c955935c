#!/usr/bin/env bash
# Every test: the C++ suite built with -Werror under AddressSanitizer and
# UndefinedBehaviorSanitizer, an installed-package consumer build, the Python package's
# tests against an optimised build (an interpreter cannot load a sanitized module), and a
# short run of each fuzz target.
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

# The Python package, from the build tree; then installed into a staging prefix and
# imported from there, from another folder.
cmake --preset python >/dev/null
cmake --build --preset python -j"$jobs"
PYTHONPATH="$(pwd)/build/python/python" ISO8211_DUMP="$(pwd)/build/python/tools/iso8211dump" \
  /usr/bin/python3 -m pytest -q -p no:cacheprovider python/tests
staging="$(pwd)/build/python/install"
rm -rf "$staging"
cmake --install build/python --component python --prefix "$staging" >/dev/null
site="$(find "$staging" -name __init__.py -path '*/iso8211/*' -printf '%h\n' | xargs dirname)"
(cd / && PYTHONPATH="$site" /usr/bin/python3 -c \
  "import iso8211, sys; assert iso8211.__file__.startswith(sys.argv[1]), iso8211.__file__; print('python install: import iso8211 from', iso8211.__file__)" "$site")

if [ -f fuzz/CMakeLists.txt ]; then
  bash scripts/fuzz.sh "${ISO8211_FUZZ_SECONDS:-60}"
fi
