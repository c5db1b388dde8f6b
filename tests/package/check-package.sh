#!/usr/bin/env bash
# check-package.sh PACKAGE_DIR
# Checks the Debian packages that scripts/package.sh made in PACKAGE_DIR as a distribution
# would (fields, versions, file lists, menu entry, lintian, hardening), then installs all four
# into a throw-away root with dpkg and its install steps, starts the program from its menu
# entry as a new user, builds a small program against libquillbox-dev with pkg-config and
# with CMake, runs the tools, removes and purges everything and lists what is left.
set -euo pipefail
# Pipelines end in grep without -q, which reads all its input: with -q it stops at the first
# match, and a program still writing would fail the pipeline.
dir=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
packages=(pixferry libquillbox1 libquillbox-dev quillbox-tools)
work=$(mktemp -d)
program_pid=""
cleanup() {
  if [[ -n "$program_pid" ]]; then kill "$program_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "check-package: $*" >&2
  exit 1
}
declare -A deb
for package in "${packages[@]}"; do
  found=("$dir/${package}"_*.deb)
  [[ ${#found[@]} -eq 1 && -f ${found[0]} ]] || fail "no single ${package}_*.deb in $dir"
  deb[$package]=${found[0]}
done

echo "== fields"
# depends PACKAGE: the package names its Depends field lists, one a line.
depends() { dpkg-deb -f "${deb[$1]}" Depends | tr ',|' '\n' | sed -E 's/^ *//; s/[ (].*//'; }
for package in "${packages[@]}"; do
  echo "$package: Depends: $(dpkg-deb -f "${deb[$package]}" Depends)"
  twice=$(depends "$package" | sort | uniq -d)
  [[ -z $twice ]] || fail "$package depends twice on: $twice"
done
# expect_depends PACKAGE NEEDED...: PACKAGE depends on each NEEDED.
expect_depends() {
  local package=$1 needed
  shift
  for needed in "$@"; do
    depends "$package" | grep -x "$needed" >/dev/null || fail "$package does not depend on $needed"
  done
}
# The program: cameras (whose udev rules come with libgphoto2), pictures, its import record
# and the hash of its copies, its window and the font it is laid out for, the private
# libraries of its own libquillbox1, and qbreg for its install step.
expect_depends pixferry libgphoto2-6 libjpeg62-turbo libsqlite3-0 libxxhash0 libqt6gui6 \
  fonts-liberation libquillbox1 quillbox-tools
[[ $(dpkg-deb -f "${deb[pixferry]}" Depends) == *"libquillbox1 (= "* ]] ||
  fail "pixferry does not depend on exactly its own libquillbox1"
expect_depends libquillbox1 libsqlite3-0 libqt6widgets6
expect_depends libquillbox-dev libquillbox1
expect_depends quillbox-tools libquillbox1 libsqlite3-0

# One version everywhere: the project's, the packages', About's, the manual page's and the
# software centre's.
version=$(sed -nE 's/^project\(Pixferry VERSION ([0-9.]+).*/\1/p' "$top/CMakeLists.txt")
for package in "${packages[@]}"; do
  [[ $(dpkg-deb -f "${deb[$package]}" Version) == "$version" ]] ||
    fail "$package's version is not the project's $version"
done

echo "== file lists"
for package in "${packages[@]}"; do
  mapfile -t listed < <(dpkg-deb -c "${deb[$package]}" | awk '$1 !~ /^d/ { print substr($6, 3) }')
  mapfile -t patterns < <(awk -v p="$package" '$1 == p { print $2 }' "$here/files.txt")
  for file in "${listed[@]}"; do
    matched=0
    # shellcheck disable=SC2053  # the right side is a pattern on purpose
    for pattern in "${patterns[@]}"; do [[ $file == $pattern ]] && matched=1 && break; done
    [[ $matched -eq 1 ]] || fail "unexpected file in $package: $file"
  done
  for pattern in "${patterns[@]}"; do
    [[ $pattern == *[*?[]* ]] && continue
    printf '%s\n' "${listed[@]}" | grep -xF "$pattern" >/dev/null ||
      fail "missing from $package: $pattern"
  done
  echo "$package: ${#listed[@]} files as listed"
done

unpacked=$work/unpacked
for package in "${packages[@]}"; do dpkg-deb -x "${deb[$package]}" "$unpacked"; done
# About shows "Version MAJOR.MINOR"; that text, or its number, is in the window's program.
strings -n 3 "$unpacked/usr/libexec/pixferry/pixferry-window" |
  grep -xE "(Version )?${version%.*}" >/dev/null || fail "About does not show version ${version%.*}"
zcat "$unpacked/usr/share/man/man1/pixferry.1.gz" | grep "\"Pixferry $version\"" >/dev/null ||
  fail "the manual page does not say version $version"
grep -q "<release version=\"$version\"" "$unpacked"/usr/share/metainfo/*.metainfo.xml ||
  fail "the AppStream description does not say version $version"

echo "== menu entry and AppStream description"
desktop-file-validate "$unpacked"/usr/share/applications/*.desktop
grep -qx 'Categories=Graphics;Photography;' "$unpacked"/usr/share/applications/*.desktop ||
  fail "the menu entry is not under Graphics and Photography"
appstreamcli validate --no-net "$unpacked"/usr/share/metainfo/*.metainfo.xml
appstreamcli validate-tree --no-net "$unpacked"

echo "== lintian --pedantic"
# Everything it can say counts, overrides (commented, in debian/) aside.
lintian --no-cfg --pedantic --display-info --display-experimental \
  --fail-on error,warning,info,pedantic,experimental \
  "$dir"/pixferry_*.changes "$dir"/pixferry_*.dsc 2> >(grep -v 'running with root privileges' >&2)
echo "lintian: nothing to say"

echo "== hardening"
# Every compiler call of the package's build carried the distribution's flags, and only the
# distribution's warnings are errors there.
commands=$(find "$dir/source" -maxdepth 2 -name compile_commands.json)
[[ -n $commands ]] || fail "the package's build left no compile_commands.json"
calls=$(grep -c '"command":' "$commands")
for flag in -O2 -fstack-protector-strong -D_FORTIFY_SOURCE=2 -Werror=format-security; do
  [[ $(grep -c -- " $flag " "$commands") -eq $calls ]] || fail "not every compiler call has $flag"
done
if grep -E -- ' -Werror( |=[^f])' "$commands" >/dev/null; then
  fail "the package's build makes warnings errors"
fi
# Every binary is fully read-only after relocation (relro with BIND_NOW); programs are PIE.
while IFS= read -r -d '' binary; do
  file -b "$binary" | grep '^ELF' >/dev/null || continue
  name=${binary#"$unpacked"}
  readelf -lW "$binary" | grep GNU_RELRO >/dev/null || fail "$name has no relro"
  readelf -dW "$binary" | grep -E 'BIND_NOW|Flags:.* NOW' >/dev/null || fail "$name has no BIND_NOW"
  if [[ $binary == */bin/* ]]; then
    readelf -hW "$binary" | grep 'Position-Independent Executable' >/dev/null ||
      fail "$name is not PIE"
  fi
done < <(find "$unpacked/usr" -type f -print0)
echo "$calls compiler calls with the flags; every binary with relro and BIND_NOW"

echo "== installed into a throw-away root"
# dpkg installs into the root and runs the install steps on this machine with DPKG_ROOT set
# (the root holds no system to run them in); qbreg comes from the root and writes the root's
# default-user store. The loader's cache of the root is stood in for by LD_LIBRARY_PATH;
# private libraries must be found through RUNPATH alone.
root=$work/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
touch "$admin/status" "$admin/available"
as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(fakeroot)
export QUILLBOX_DEFAULT_USER_STORE=$root/var/lib/quillbox/default-user.db
export LD_LIBRARY_PATH=$root/usr/lib/x86_64-linux-gnu
root_dpkg() {
  PATH="$root/usr/bin:$PATH:/usr/sbin:/sbin" "${as_root[@]}" dpkg --root="$root" \
    --log=/dev/null --force-not-root --force-script-chrootless --force-depends "$@" \
    >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg $* failed"; }
}
root_dpkg --install "${deb[@]}"
[[ -f $QUILLBOX_DEFAULT_USER_STORE ]] || fail "the install step set up no default-user store"

program=$root/usr/bin/pixferry
window=$root/usr/libexec/pixferry/pixferry-window
# takes_from_root PROGRAM LIBRARY...: PROGRAM finds every library and each LIBRARY in the root.
takes_from_root() {
  local libraries library
  libraries=$(ldd "$1")
  [[ $libraries != *"not found"* ]] || fail "the installed $1 lacks libraries: $libraries"
  shift
  for library in "$@"; do
    grep -q "^\s*$library => $root/" <<<"$libraries" ||
      fail "the installed program does not take $library from the root: $libraries"
  done
}
takes_from_root "$program" libquillbox.so.1 libqbpump.so.1 libqbsystem.so.1
takes_from_root "$window" libquillbox.so.1 libqbui.so.1 libqbpump.so.1 libqbsystem.so.1
# The command line needs neither widgets nor a display.
if ldd "$program" | grep -E 'libQt6(Widgets|Gui)' >/dev/null; then
  fail "pixferry links Qt's widgets or GUI: $(ldd "$program")"
fi

# A new user: no settings store yet, a pictures folder of the desktop's, one camera.
home=$root/home/new-user
export HOME=$home XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=offscreen
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME
mkdir -p "$home/Pictures" "$XDG_RUNTIME_DIR" "$work/bus/camera/DCIM/100CANON"
chmod 700 "$XDG_RUNTIME_DIR"
printf 'not a real picture' >"$work/bus/camera/DCIM/100CANON/IMG_0001.JPG"
export CDSDK_SIMULATOR=$work/bus

echo "== the program, started from its menu entry"
exec_line=$(sed -n 's/^Exec=//p' "$root"/usr/share/applications/*.desktop)
command=()
for word in $exec_line; do
  [[ $word == %? ]] || command+=("$word")  # field codes (%U, %f) stand for nothing here
done
(
  cd "$home"
  PATH="$root/usr/bin:$PATH" exec "${command[@]}"
) >"$work/pixferry.log" 2>&1 &
program_pid=$!
store=$home/.config/quillbox/registry.db
for _ in $(seq 100); do
  [[ -e $store ]] && break
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
sleep 1
kill -0 "$program_pid" 2>/dev/null || { cat "$work/pixferry.log" >&2; fail "the program ended"; }
[[ -e $store ]] || fail "the program did not read its settings"
kill "$program_pid"
wait "$program_pid" 2>/dev/null || true
program_pid=""
echo "'$exec_line' ran for a new user"

echo "== the command line, without a display"
listed=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --list)
[[ $listed == camera$'\t'camera$'\t'1$'\t'* ]] || fail "pixferry --list gave: $listed"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --transfer --to "$home" --quiet ||
  fail "pixferry --transfer failed"
[[ -f $home/IMG_0001.JPG ]] || fail "pixferry --transfer copied nothing"
echo "pixferry --list and --transfer work"

echo "== the tools"
# The user's settings received the install step's key when the program opened them.
"$root/usr/bin/qbreg" query 'HKCU\Software\Orvelle\Pixferry' >/dev/null ||
  fail "the user's settings lack the key the install step set up"
"$root/usr/bin/qbexif" --help >/dev/null || fail "qbexif --help failed"
printf '\xff\xd8\xff\xd9' >"$work/plain.jpg"
if "$root/usr/bin/qbexif" "$work/plain.jpg" 2>"$work/qbexif.err"; then
  fail "qbexif found EXIF data in a picture without any"
fi
grep -q 'plain.jpg' "$work/qbexif.err" || fail "qbexif did not say which picture lacks EXIF data"
picture="$top/../shared/testdata/photos/canon/Canon PowerShot S30.jpg"
if [[ -f $picture ]]; then
  "$root/usr/bin/qbexif" "$picture" | grep 'Model:.*Canon PowerShot S30' >/dev/null ||
    fail "qbexif did not report the camera of $picture"
fi
echo "qbreg and qbexif work"

echo "== a program built against libquillbox-dev"
mkdir "$work/consumer"
"$top/tests/install/consumer/build-and-run.sh" "$root/usr" "$work/consumer"

echo "== removed, then purged"
# files_outside_home: the root's files outside dpkg's records and the user's home.
files_outside_home() {
  find "$root" -mindepth 1 \( -path "$admin" -o -path "$home" \) -prune -o -type f -print
}
key='HKCU\Software\Orvelle\Pixferry'
# Purging the program takes its key out of the default-user store, which stays for the tools.
root_dpkg --purge pixferry
if "$root/usr/bin/qbreg" query "$key" --default-user >/dev/null 2>&1; then
  fail "purging pixferry left its key in the default-user store"
fi
# Removing keeps the machine's settings (the default-user store) until a purge.
root_dpkg --remove "${packages[@]:1}"
left=$(files_outside_home)
[[ $left == "$QUILLBOX_DEFAULT_USER_STORE" ]] ||
  fail "removing left other files than the default-user store: $left"
root_dpkg --purge "${packages[@]:1}"
echo "what is left in the root, dpkg's own records aside:"
find "$root" -mindepth 1 -path "$admin" -prune -o -type f -print | sed "s|^$root/|  |"
left=$(files_outside_home)
[[ -z $left ]] || fail "purging left files outside the user's home: $left"
