#!/usr/bin/env bash
# Builds libgphoto2's virtual USB port driver (vusb: a PTP camera emulated over a folder),
# which Debian does not ship, from Debian's source package of the installed libgphoto2, for
# the tests of PTP cameras. The result is cached per installed version; prints the folder
# holding vusb.so. The emulated camera serves the folder "vcamera" of the working directory
# of the process using it (a test's own temporary folder), and is linked against the
# installed libgphoto2_port, the one that loads it. Leaves the machine's apt configuration alone: the source entries are
# derived from its configured package sources into a private list.
#
# Environment: VUSB_CACHE (default ~/.cache/pixferry-vusb). Exit 1 when it cannot be built.
set -euo pipefail

version=$(dpkg-query -W -f='${Version}' libgphoto2-6 2>/dev/null) || {
  echo "libgphoto2-6 is not installed" >&2
  exit 1
}
cache=${VUSB_CACHE:-${HOME:-/tmp}/.cache/pixferry-vusb}/$version
if [[ -f "$cache/vusb.so" ]]; then
  echo "$cache"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial" "$work/archives/partial"

# deb-src lines for every "deb" source the machine uses, in one-line form.
{
  for file in /etc/apt/sources.list.d/*.sources; do
    [[ -f "$file" ]] || continue
    awk 'BEGIN { RS = ""; FS = "\n" }
      {
        types = uris = suites = comps = key = ""
        for (i = 1; i <= NF; i++) {
          line = $i; if (line ~ /^#/) continue
          split(line, kv, /:[ \t]*/); name = kv[1]; value = substr(line, length(name) + 2)
          sub(/^[ \t]+/, "", value)
          if (name == "Types") types = value; else if (name == "URIs") uris = value
          else if (name == "Suites") suites = value; else if (name == "Components") comps = value
          else if (name == "Signed-By") key = value
        }
        if (types !~ /(^| )deb( |$)/) next
        n = split(uris, u, " "); m = split(suites, s, " ")
        for (a = 1; a <= n; a++) for (b = 1; b <= m; b++)
          printf "deb-src %s%s %s %s\n", (key ~ /^\// ? "[signed-by=" key "] " : ""), u[a], s[b], comps
      }' "$file"
  done
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f "$file" ]] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]\+/deb-src /p' "$file"
  done
} >"$work/sources.list"
[[ -s "$work/sources.list" ]] || {
  echo "no package sources configured" >&2
  exit 1
}

apt_options=(-o "Dir::Etc::sourcelist=$work/sources.list" -o Dir::Etc::sourceparts=-
  -o "Dir::State::lists=$work/lists" -o "Dir::Cache::archives=$work/archives"
  -o APT::Get::List-Cleanup=0)
apt-get "${apt_options[@]}" -q update >"$work/update.log" 2>&1 || {
  echo "apt-get update for the source package failed; see below" >&2
  tail -5 "$work/update.log" >&2
  exit 1
}
(cd "$work" && apt-get "${apt_options[@]}" -q source "libgphoto2=$version" >source.log 2>&1) || {
  echo "apt-get source libgphoto2=$version failed" >&2
  tail -5 "$work/source.log" >&2
  exit 1
}
port=$(echo "$work"/libgphoto2-*/libgphoto2_port)
(cd "$port" && ./configure --quiet --enable-vusb >"$work/configure.log" 2>&1 &&
  make -j2 vusb.la vcameradir=vcamera iolib_libadd=-lgphoto2_port iolib_dependencies= \
    >"$work/make.log" 2>&1) || {
  echo "building vusb failed; see below" >&2
  tail -15 "$work/configure.log" "$work/make.log" 2>/dev/null >&2
  exit 1
}
mkdir -p "$cache"
cp "$port/.libs/vusb.so" "$cache/vusb.so"
echo "$cache"
