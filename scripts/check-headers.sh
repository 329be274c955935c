#!/usr/bin/env bash
# The installed headers under PREFIX: each compiles alone from the install prefix, none
# includes an internal (detail/) header, and the library headers the Python module, the
# examples and the consumer include are installed ones.
#   scripts/check-headers.sh PREFIX
set -euo pipefail
cd "$(dirname "$0")/.."
include="$1/include"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0
count=0
while IFS= read -r header; do
  rel="${header#"$include"/}"
  if grep -n '#include .*detail/' "$header"; then
    echo "headers: $rel includes an internal header"
    status=1
  fi
  printf '#include <%s>\n' "$rel" >"$work/one.cpp"
  if ! g++ -std=c++17 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -I"$include" "$work/one.cpp"; then
    echo "headers: $rel does not compile alone from the install prefix"
    status=1
  fi
  count=$((count + 1))
done < <(find "$include/iso8211" -name '*.h' | sort)
for source in python/src/*.cpp python/src/*.h examples/*.cpp tests/consumer/*.cpp; do
  while IFS= read -r rel; do
    if [ ! -f "$include/$rel" ]; then
      echo "headers: $source includes $rel, which is not installed"
      status=1
    fi
  done < <(sed -n 's/^#include [<"]\(iso8211\/[^">]*\)[">].*/\1/p' "$source")
done
[ "$status" -eq 0 ] && echo "headers: $count installed, each compiles alone; the Python module," \
  "the examples and the consumer include only them"
exit "$status"
