#!/usr/bin/env bash
# Checks that a change to the library reads and writes exactly what a reference revision
# does: builds the reference from git (HEAD unless given) beside the working tree, then
# compares the dump of every corpus file and of a generated S-57-like file, and the bytes
# of that generated file, between the two builds.
#   bench/same_results.sh [REV] [MiB]
# Builds use ISO8211_JOBS parallel jobs (default: every core). Each run works in a folder
# of its own under TMPDIR, so that runs from two checkouts do not share one.
set -euo pipefail
cd "$(dirname "$0")/.."
rev="${1:-HEAD}"
mib="${2:-20}"
jobs="${ISO8211_JOBS:-$(nproc)}"
work="$(mktemp -d "${TMPDIR:-/tmp}/iso8211-same-results.XXXXXX")"
mkdir -p "$work/ref-src"
git archive "$rev" | tar -x -C "$work/ref-src"

build() {  # source dir, build dir
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DISO8211_BUILD_BENCH=ON \
        -DISO8211_BUILD_TESTS=OFF -DISO8211_BUILD_EXAMPLES=OFF >/dev/null
  cmake --build "$2" --target iso8211dump iso8211_bench_input -j"$jobs" >/dev/null
}
build "$work/ref-src" "$work/ref"
build . "$work/new"

status=0
for side in ref new; do
  "$work/$side/bench/iso8211_bench_input" "$work/$side.000" "$mib" >/dev/null
done
if cmp -s "$work/ref.000" "$work/new.000"; then
  echo "written: the same ${mib} MiB file"
else
  echo "written: the files DIFFER"; status=1
fi
files=("$work/ref.000")
corpus="$(pwd)/../shared/corpus"
[ -d "$corpus" ] && while IFS= read -r f; do files+=("$f"); done < <(find "$corpus" -type f ! -name '*.md' | sort)
for f in "${files[@]}"; do
  for side in ref new; do
    "$work/$side/tools/iso8211dump" --json "$f" >"$work/$side.dump" 2>&1 || true
  done
  if ! cmp -s "$work/ref.dump" "$work/new.dump"; then
    echo "read: DIFFERENT dump of $f"; status=1
  fi
done
echo "read: ${#files[@]} files compared"
if [ $status -eq 0 ]; then rm -rf "$work"; else echo "the two builds are kept in $work"; fi
exit $status
