#!/usr/bin/env bash
# Builds the Debian package of Pixferry (with Quillbox and its tools) from the release build
# and prints its path: build/package/pixferry_VERSION_ARCH.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh >&2

# The release build, installed under /usr as a package is; only what the package holds.
cmake --preset release -DCMAKE_INSTALL_PREFIX=/usr >&2
cmake --build --preset release -j2 --target pixferry qbreg qbexif >&2

out="$PWD/build/package"
rm -rf "$out"
mkdir -p "$out"
(cd build/release && cpack -G DEB -B "$out") >&2
rm -rf "$out/_CPack_Packages"
ls "$out"/pixferry_*.deb
