#!/usr/bin/env bash
# check-package.sh PACKAGE.deb
# Checks the Debian package as a distribution would, then installs it into a throw-away root
# (with its install step) and starts the installed program there, offscreen, as a new user
# with a simulated camera.
set -euo pipefail
deb=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
program_pid=""
cleanup() {
  [[ -n "$program_pid" ]] && kill "$program_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "check-package: $*" >&2
  exit 1
}

echo "== control"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in libgphoto2-6 libqt6widgets6 libjpeg62-turbo libsqlite3-0; do
  [[ ",$depends," == *[\ ,]"$needed"[\ ,\(]* ]] || fail "Depends lacks $needed"
done
version=$(sed -nE 's/^project\(Pixferry VERSION ([0-9.]+).*/\1/p' "$here/../../CMakeLists.txt")
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "the package's version is not the project's"

echo "== file list"
mapfile -t files < <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||')
mapfile -t patterns < <(grep -vE '^(#|$)' "$here/files.txt")
for file in "${files[@]}"; do
  matched=0
  # shellcheck disable=SC2053  # the right side is a pattern on purpose
  for pattern in "${patterns[@]}"; do [[ $file == $pattern ]] && matched=1 && break; done
  [[ $matched -eq 1 ]] || fail "unexpected file in the package: $file"
done
for pattern in "${patterns[@]}"; do
  [[ $pattern == *[*?[]* ]] && continue
  printf '%s\n' "${files[@]}" | grep -qxF "$pattern" || fail "missing from the package: $pattern"
done
echo "${#files[@]} files as listed"

root=$work/root
dpkg-deb -x "$deb" "$root"
dpkg-deb -e "$deb" "$work/control"
[[ $(zcat "$root/usr/share/man/man1/pixferry.1.gz" | sed -n 1p) == *"\"Pixferry $version\""* ]] ||
  fail "the manual page does not say version $version"
grep -qF "<release version=\"$version\"" "$root"/usr/share/metainfo/*.metainfo.xml ||
  fail "the AppStream description does not say version $version"

echo "== desktop entry and AppStream description"
desktop-file-validate "$root"/usr/share/applications/*.desktop
grep -qx 'Categories=Graphics;Photography;' "$root"/usr/share/applications/*.desktop ||
  fail "the menu entry is not under Graphics and Photography"
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml
appstreamcli validate-tree --no-net "$root"

echo "== lintian"
lintian --no-cfg --fail-on error "$deb" 2> >(grep -v 'running with root privileges' >&2)

echo "== installed into a throw-away root"
mkdir -p "$root/var/lib"  # as on every system
export QUILLBOX_DEFAULT_USER_STORE=$root/var/lib/quillbox/default-user.db
export LD_LIBRARY_PATH=$root/usr/lib/x86_64-linux-gnu
PATH=$root/usr/bin:$PATH sh "$work/control/postinst" configure
libraries=$(ldd "$root/usr/bin/pixferry")
[[ $libraries != *"not found"* ]] || fail "the installed program lacks libraries: $libraries"
[[ $libraries == *"=> $root/usr/lib/x86_64-linux-gnu/libquillbox.so.1 "* ]] ||
  fail "the installed program does not use the installed library"

# A new user: no settings store yet, a pictures folder of the desktop's, one camera.
export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=offscreen
unset XDG_CONFIG_HOME
mkdir -p "$HOME/Pictures" "$XDG_RUNTIME_DIR" "$work/bus/camera/DCIM/100CANON"
chmod 700 "$XDG_RUNTIME_DIR"
printf 'not a real picture' >"$work/bus/camera/DCIM/100CANON/IMG_0001.JPG"
export CDSDK_SIMULATOR=$work/bus
"$root/usr/bin/pixferry" >"$work/pixferry.log" 2>&1 &
program_pid=$!
store=$HOME/.config/quillbox/registry.db
for _ in $(seq 100); do
  [[ -e $store ]] && break
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
sleep 1
kill -0 "$program_pid" 2>/dev/null || { cat "$work/pixferry.log" >&2; fail "the installed program ended"; }
# The program opened the user's settings, which received the install step's key.
[[ -e $store ]] || fail "the installed program did not read its settings"
"$root/usr/bin/qbreg" query 'HKCU\Software\Orvelle\Pixferry' ||
  fail "the user's settings lack the key the install step set up"
kill "$program_pid"
wait "$program_pid" 2>/dev/null || true
program_pid=""
echo "the installed program ran for a new user"
