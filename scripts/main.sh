#!/usr/bin/env bash
# The main job: build the library, its tools and its Python package, install the package
# for Debian's Python, write a sample file with the library's own writer, dump it, and
# read it again from Python.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"

# The Python package goes where /usr/bin/python3 looks (/usr/local/lib/python3.X/dist-packages).
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
"${sudo_cmd[@]}" cmake --install build/release --component python >/dev/null

out=build/release/sample.000
build/release/examples/write_sample "$out"
build/release/tools/iso8211dump "$out"
# From another folder, so that the installed package is the one imported.
sample="$(pwd -P)/$out"
(cd / && /usr/bin/python3 - "$sample" "$out" <<'PY'
import sys
import iso8211
records = list(iso8211.read(sys.argv[1]))
fields = sum(len(r.fields) for r in records)
print(f"python: {sys.argv[2]}: {len(records)} records, {fields} fields, read by iso8211 "
      f"from {iso8211.__file__}")
PY
)
