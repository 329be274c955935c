#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the tools, the benchmarks and the
# Python package need, when they are missing. Safe to run again: it installs nothing that is present.
set -euo pipefail

packages=(g++ cmake make libgtest-dev libgmock-dev libbenchmark-dev clang-14 libclang-rt-14-dev
          pybind11-dev python3-dev python3-pytest python3-venv python3-setuptools python3-wheel
          pkg-config python3-numpy python3-pandas python3-dask python3-distributed)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
