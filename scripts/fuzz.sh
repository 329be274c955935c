#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan, build/fuzz), makes their seed corpora
# with the library's own writer (plus ../shared/corpus when present), runs every target for
# SECONDS in parallel and fails on any finding: a sanitizer report, a crash, a leak, a
# timeout or an out-of-memory. libFuzzer's output goes to build/fuzz/logs/; findings are
# kept in build/fuzz/findings/TARGET/.
#
# usage: scripts/fuzz.sh [SECONDS]
#   ISO8211_FUZZ_WORKERS  processes per target (default 1; above 1 runs libFuzzer -fork)
#   ISO8211_FUZZ_TARGETS  targets to run (default: every target that was built)
#   ISO8211_FUZZ_MAX_LEN  largest input in bytes (default 65536; 16384 for fuzz_framing and
#                         4096 for fuzz_structure)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
workers="${ISO8211_FUZZ_WORKERS:-1}"
bash scripts/setup.sh

build=build/fuzz
mkdir -p "$build/logs"
cmake --preset fuzz >"$build/logs/configure.log" 2>&1 || { cat "$build/logs/configure.log"; exit 1; }
if ! cmake --build --preset fuzz -j"$(nproc)" >"$build/logs/build.log" 2>&1; then
  tail -n 40 "$build/logs/build.log"
  echo "fuzz: build failed (see $build/logs/build.log)"
  exit 1
fi

# Seeds: the writer's files and programs, and the real files of the shared corpus. The
# corpus's gdal/ folder holds output of another ISO 8211 implementation and is left out.
# Made again in place (never removed first), so that a run going on beside this one keeps
# its seed folders.
seeds="$build/seeds"
corpus_files=()
corpus_dirs=()
if [ -d ../shared/corpus ]; then
  for d in ../shared/corpus/*/; do
    [ "$(basename "$d")" = gdal ] && continue
    corpus_dirs+=("$d")
    while IFS= read -r -d '' f; do corpus_files+=("$f"); done \
      < <(find "$d" -type f ! -name '*.md' -print0)
  done
fi
"$build/fuzz/fuzz_seeds" "$seeds" "${corpus_files[@]}" >"$build/logs/seeds.log" 2>&1 \
  || { cat "$build/logs/seeds.log"; echo "fuzz: seed generation failed"; exit 1; }

# Per target: its seed folders, its largest input and its per-input memory bound.
seed_dirs() {
  case "$1" in
    fuzz_tamsel | fuzz_dump | fuzz_batch | fuzz_writeback) echo "$seeds/files" "${corpus_dirs[@]}" ;;
    fuzz_framing) echo "$seeds/framing" ;;
    fuzz_structure) echo "$seeds/structure" ;;
    fuzz_description) echo "$seeds/description" ;;
    fuzz_writer) echo "$seeds/writer" ;;
  esac
}
max_len() {
  if [ -n "${ISO8211_FUZZ_MAX_LEN:-}" ]; then echo "$ISO8211_FUZZ_MAX_LEN"; return; fi
  case "$1" in
    fuzz_framing) echo 16384 ;;
    fuzz_structure) echo 4096 ;;
    *) echo 65536 ;;
  esac
}

targets=()
if [ -n "${ISO8211_FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<<"$ISO8211_FUZZ_TARGETS"
else
  for t in fuzz_tamsel fuzz_batch fuzz_dump fuzz_description fuzz_writer fuzz_framing \
           fuzz_structure fuzz_writeback; do
    [ -x "$build/fuzz/$t" ] && targets+=("$t")
  done
fi

run_target() {
  local t="$1" work="$build/corpus/$t" findings="$build/findings/$t" log="$build/logs/$t.log"
  mkdir -p "$work" "$findings"
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512
              -max_len="$(max_len "$t")" -dict=fuzz/iso8211.dict -close_fd_mask=3
              -print_final_stats=1 -artifact_prefix="$findings/")
  if [ "$workers" -gt 1 ]; then args+=(-fork="$workers"); fi
  # shellcheck disable=SC2046
  ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=0" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    "$build/fuzz/$t" "${args[@]}" "$work" $(seed_dirs "$t") >"$log" 2>&1
}

start="$(date +%s)"
pids=()
for t in "${targets[@]}"; do
  run_target "$t" &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  status=0
  wait "${pids[$i]}" || status=$?
  log="$build/logs/$t.log"
  findings=$(find "$build/findings/$t" -type f -newermt "@$start" | wc -l)
  runs=$(grep -Eo 'stat::number_of_executed_units: [0-9]+' "$log" | tail -n1 | grep -Eo '[0-9]+$' || true)
  [ -z "$runs" ] && runs=$(grep -Eo '^#[0-9]+' "$log" | tail -n1 | tr -d '#' || true)
  cov=$(grep -Eo 'cov: [0-9]+' "$log" | tail -n1 | grep -Eo '[0-9]+' || true)
  ft=$(grep -Eo 'ft: [0-9]+' "$log" | tail -n1 | grep -Eo '[0-9]+' || true)
  corp=$(find "$build/corpus/$t" -type f | wc -l)
  if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
    failed=1
    echo "$t: FAILED after ${runs:-0} runs (exit $status, $findings finding(s) in $build/findings/$t, log $log)"
    grep -E 'ERROR: |SUMMARY: |fuzz invariant broken' "$log" | head -n 5 | sed 's/^/  /'
  else
    echo "$t: ${runs:-0} runs in ${seconds}s, cov ${cov:-?}, ft ${ft:-?}, corpus $corp, no findings"
  fi
done
# Scratch files of fuzz processes that ended without removing them (a crash, a timeout).
for f in /dev/shm/iso8211-fuzz-* "${TMPDIR:-/tmp}"/iso8211-fuzz-*; do
  [ -e "$f" ] || continue
  pid="${f##*/iso8211-fuzz-}"
  pid="${pid%%-*}"
  kill -0 "$pid" 2>/dev/null || rm -f "$f"
done
exit "$failed"
