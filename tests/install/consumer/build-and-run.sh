#!/usr/bin/env bash
# build-and-run.sh PREFIX WORK [FLAG...]
# Builds this folder's program against the Quillbox installed under PREFIX only, as another
# project would, in WORK: once with pkg-config, once with CMake's find_package, each with the
# compiler FLAGs; runs both, and checks with the installed qbreg that the program's setting
# reached the user's settings store.
set -euo pipefail
prefix=$1
work=$2
shift 2
flags=("$@")
consumer=$(cd "$(dirname "$0")" && pwd)
fail() {
  echo "consumer: $*" >&2
  exit 1
}

pc=$(find "$prefix" -name quillbox.pc)
[[ -n $pc ]] || fail "quillbox.pc not installed"
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$pc")
libdir=$(pkg-config --variable=libdir quillbox)

echo "== pkg-config: quillbox $(pkg-config --modversion quillbox)"
# shellcheck disable=SC2046  # pkg-config output is meant to be split into words
c++ -std=c++20 -Wall -Wextra -Werror "${flags[@]}" "$consumer/main.cpp" \
  $(pkg-config --cflags --libs quillbox) -Wl,-rpath,"$libdir" -o "$work/consumer-pc"
# The program shows no dialog, so Qt stays out of it.
if ldd "$work/consumer-pc" | grep libQt6; then fail "the program depends on Qt"; fi
"$work/consumer-pc"
"$prefix/bin/qbreg" query 'HKCU\Software\Orvelle\Consumer' /v Greeting >/dev/null ||
  fail "the installed qbreg does not see the program's setting"

echo "== find_package(Quillbox)"
cmake -S "$consumer" -B "$work/consumer-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_FLAGS="${flags[*]}" >/dev/null
cmake --build "$work/consumer-build" >/dev/null
"$work/consumer-build/consumer"
