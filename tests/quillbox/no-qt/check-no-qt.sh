#!/usr/bin/env bash
# check-no-qt.sh QBEXIF STRING_ONLY DIALOG_WITHOUT_PART PHOTOS_DIR
# Programs that use Quillbox without its dialogs never map a Qt library: none is a dependency
# (ldd) and none is loaded while they run (the loader's own log, which also sees dlopen).
# A dialog asked for while the dialog part is missing fails as cancelled and says so once.
set -euo pipefail
qbexif=$1
string_only=$2
dialog_without_part=$3
photos=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "check-no-qt: $*" >&2
  exit 1
}

# run_logged NAME COMMAND...: runs the command with the loader's log in $work/NAME.log.*,
# its output in $work/NAME.out and $work/NAME.err.
run_logged() {
  local name=$1
  shift
  LD_DEBUG=libs LD_DEBUG_OUTPUT="$work/$name.log" "$@" >"$work/$name.out" 2>"$work/$name.err" ||
    true
  grep -q 'libquillbox\.so' "$work/$name".log.* || fail "$name: the loader's log lacks Quillbox"
  if grep -h 'libQt6' "$work/$name".log.*; then fail "$name loaded Qt"; fi
}

for program in "$qbexif" "$string_only"; do
  ldd "$program" >"$work/ldd"
  grep -q 'libquillbox\.so' "$work/ldd" || fail "$program does not use Quillbox"
  if grep 'libQt6' "$work/ldd"; then fail "$program depends on Qt"; fi
done

# Real camera pictures when they are there; a picture without EXIF data always.
pictures=("$work/plain.jpg")
printf '\xff\xd8\xff\xd9' >"$work/plain.jpg"
for picture in "$photos"/canon/*.jpg; do [[ -e $picture ]] && pictures+=("$picture"); done
run_logged qbexif "$qbexif" "${pictures[@]}"
grep -q 'plain.jpg' "$work/qbexif.err" || fail "qbexif did not read the pictures: $(cat "$work/qbexif.err")"

run_logged string_only "$string_only"
[[ $(cat "$work/string_only.out") == "strings without Qt" ]] || fail "the CQbString program printed $(cat "$work/string_only.out")"

# The library alone in a folder, without its part folder beside it.
mkdir "$work/lib"
library=$(ldd "$dialog_without_part" | awk '/libquillbox\.so/ { print $3 }')
cp "$library" "$work/lib/"
LD_LIBRARY_PATH=$work/lib run_logged dialogs "$dialog_without_part"
grep -q "$work/lib/libquillbox\.so" "$work"/dialogs.log.* || fail "the copied library was not used"
[[ $(cat "$work/dialogs.out") == $'cancelled\ncancelled\ncancelled' ]] ||
  fail "dialogs without their part answered $(cat "$work/dialogs.out")"
[[ $(grep -c 'quillbox-dialogs\.so' "$work/dialogs.err") -eq 1 ]] ||
  fail "the missing dialog part was not said once: $(cat "$work/dialogs.err")"
echo "no Qt without dialogs"
