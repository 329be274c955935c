#!/usr/bin/env bash
# Every test: the C++ suite built with -Werror under AddressSanitizer and
# UndefinedBehaviorSanitizer, its threaded tests under ThreadSanitizer, an installed-package
# consumer build, the README's examples built against the installed package by CMake and
# by pkg-config, the Python package's tests against an optimised build (an interpreter
# cannot load a sanitized module), a pip install into a fresh virtual environment, and a
# short run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs="$(nproc)"

cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j"$jobs"
ctest --preset sanitize -j"$jobs"

# Threads reading through one shared DDR, under ThreadSanitizer: only that test program
# is built.
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j"$jobs"
ctest --preset tsan

# The installed package: headers, library and find_package(iso8211) for a consumer.
prefix="$(pwd)/build/sanitize/install"
rm -rf "$prefix" build/consumer
cmake --install build/sanitize --prefix "$prefix" >/dev/null
bash scripts/check-headers.sh "$prefix"
cmake -S tests/consumer -B build/consumer -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_BUILD_TYPE=Debug -DISO8211_SANITIZE=ON >/dev/null
cmake --build build/consumer -j"$jobs" >/dev/null
build/consumer/consumer
echo "consumer: 1 passed, 0 failed"

# The README's examples (examples/), built against the installed package twice: as a CMake
# project (find_package) and by pkg-config; both builds write a file and read it back alike.
# The README's C++ blocks must be lines of those files, so that they cannot go stale.
rm -rf build/examples build/examples-pc
cmake -S examples -B build/examples -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_BUILD_TYPE=Debug -DISO8211_SANITIZE=ON >/dev/null
cmake --build build/examples -j"$jobs" >/dev/null
mkdir -p build/examples-pc
pc_dir="$(dirname "$(find "$prefix" -name iso8211.pc)")"
sanitize_flags=(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer)
for example in read_file write_sample; do
  # shellcheck disable=SC2046  # pkg-config's words are separate arguments
  g++ -std=c++17 -Wall -Wextra -Wpedantic -Werror "${sanitize_flags[@]}" "examples/$example.cpp" \
      -o "build/examples-pc/$example" $(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs iso8211)
done
for build in build/examples build/examples-pc; do
  "$build/write_sample" "$build/sample.000" >/dev/null
  "$build/read_file" "$build/sample.000" >"$build/sample.txt"
done
cmp build/examples/sample.txt build/examples-pc/sample.txt
grep -q 'TEXT = "Baie des Chaleurs' build/examples/sample.txt
/usr/bin/python3 - README.md examples/*.cpp <<'PY'
import re, sys
readme = open(sys.argv[1], encoding="utf-8").read()
sources = [open(p, encoding="utf-8").read() for p in sys.argv[2:]]
blocks = re.findall(r"```cpp\n(.*?)```", readme, re.S)
assert blocks, "the README shows no C++ example"
for block in blocks:
    assert any(block in source for source in sources), "README block not in examples/:\n" + block
PY
echo "examples: 2 builds (find_package, pkg-config) passed, 0 failed"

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

# pip: the package built from pyproject.toml into a fresh virtual environment (Debian's
# setuptools and pybind11 through --system-site-packages; no index), imported from another
# folder, and python3 -m iso8211 printing what iso8211dump prints.
venv="$(pwd)/build/venv"
rm -rf "$venv"
/usr/bin/python3 -m venv --system-site-packages "$venv"
"$venv/bin/python" -m pip install -q --no-build-isolation --no-index --no-cache-dir . \
  >build/pip-install.log 2>&1 || { cat build/pip-install.log; exit 1; }
sample="$(pwd)/build/examples/sample.000"
(cd / && "$venv/bin/python" -c \
  "import iso8211, sys; assert iso8211.__file__.startswith(sys.argv[1]), iso8211.__file__" "$venv" &&
  "$venv/bin/python" -m iso8211 "$sample" >"$venv/dump-python.txt" &&
  "$venv/bin/python" -m iso8211 --json "$sample" >>"$venv/dump-python.txt")
{ build/python/tools/iso8211dump "$sample" && build/python/tools/iso8211dump --json "$sample"; } \
  >"$venv/dump-tool.txt"
cmp "$venv/dump-python.txt" "$venv/dump-tool.txt"
echo "pip install: iso8211 $("$venv/bin/python" -c 'import iso8211; print(iso8211.__version__)')" \
     "in a fresh venv, python3 -m iso8211 prints what iso8211dump prints"

if [ -f fuzz/CMakeLists.txt ]; then
  bash scripts/fuzz.sh "${ISO8211_FUZZ_SECONDS:-60}"
fi
