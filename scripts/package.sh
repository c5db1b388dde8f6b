#!/usr/bin/env bash
# Builds the Debian packages (pixferry, libquillbox1, libquillbox-dev, quillbox-tools) with
# dpkg-buildpackage from a copy of the sources in build/package/source, and prints the paths
# of the four packages, which land in build/package/ beside the source package.
#   scripts/package.sh          the packages alone (DEB_BUILD_OPTIONS and profile nocheck)
#   scripts/package.sh --check  the packages' optimised, hardened build with the test suites,
#                               which run against it; the build's output is kept in
#                               build/package/build.log
set -euo pipefail
cd "$(dirname "$0")/.."
check=0
[[ ${1:-} == --check ]] && check=1
scripts/deps.sh >&2

out="$PWD/build/package"
rm -rf "$out"
mkdir -p "$out/source"
# The sources as they are in the working tree (tracked and new files, not ignored ones), so
# the package's build tree and outputs stay out of the checkout.
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do [[ -e $file ]] && printf '%s\0' "$file"; done |
  xargs -0 cp --parents -t "$out/source"
(cd "$out" && dpkg-source --build source) >&2
# debhelper gives the build a HOME of its own: a compiler cache the caller uses stays
# reachable, so a package built again compiles only what changed.
if command -v ccache >/dev/null && [[ -n ${CMAKE_CXX_COMPILER_LAUNCHER:-} ]]; then
  CCACHE_DIR=$(ccache --get-config cache_dir)
  export CCACHE_DIR
fi
profiles=()
if [[ $check -eq 0 ]]; then
  export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }nocheck"
  profiles=(-Pnocheck)
fi
# The suites' real camera pictures lie beside the checkout (../shared); the copy finds them
# beside itself.
if [[ -d ../shared ]]; then ln -s "$(realpath ../shared)" "$out/shared"; fi
(cd "$out/source" && dpkg-buildpackage -b -us -uc -j2 "${profiles[@]}") 2>&1 |
  tee "$out/build.log" >&2
ls "$out"/{pixferry,libquillbox1,libquillbox-dev,quillbox-tools}_*.deb
