#!/usr/bin/env bash
# check-install.sh BUILD_DIR CONSUMER_DIR [SANITIZE]
# Installs BUILD_DIR into a fresh prefix and checks what the library exports and where the
# libraries lie; then builds and runs the consumer program against the installed files only,
# with pkg-config and with CMake's find_package (consumer/build-and-run.sh).
set -euo pipefail
build=$1
consumer=$2
sanitize=${3:-OFF}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

flags=()
if [[ $sanitize == ON ]]; then flags=(-fsanitize=address,undefined); fi

pc=$(find "$prefix" -name quillbox.pc)
[[ -n $pc ]] || { echo "quillbox.pc not installed"; exit 1; }
export PKG_CONFIG_PATH=$(dirname "$pc")
libdir=$(pkg-config --variable=libdir quillbox)

# Only the library's own classes are exported.
# Symbols of type 'u' are the C++ library's unique inline variables, which no visibility
# setting hides; the free operator+ functions belong to CQbString's interface.
leaked=$(nm -D --defined-only -C "$libdir/libquillbox.so" |
  awk '$2 != "u" { $1 = ""; $2 = ""; print substr($0, 3) }' |
  grep -v -E '^(CQb|vtable for CQb|typeinfo for CQb|typeinfo name for CQb|operator\+\(.*CQbString|_edata$|_end$|__bss_start$|_init$|_fini$)' || true)
if [[ -n $leaked ]]; then
  echo "libquillbox.so exports more than its classes:"
  echo "$leaked"
  exit 1
fi

# Quillbox is the one library in the loader's folder; the libraries it shares with the
# program and the parts it loads lie in its private folder and find each other there, as the
# installed programs find what they link, without help from the loader's search path.
others=$(find "$libdir" -maxdepth 1 -name '*.so*' ! -name 'libquillbox.so*')
[[ -z $others ]] || { echo "the library folder holds more than Quillbox: $others"; exit 1; }
for file in "$libdir"/libquillbox.so.1 "$libdir"/quillbox/*.so* "$prefix"/bin/* \
  "$prefix"/libexec/pixferry/*; do
  missing=$(ldd "$file" | grep 'not found' || true)
  [[ -z $missing ]] || { echo "$file lacks libraries: $missing"; exit 1; }
done
# The program's command line runs from the installed tree without a display or widgets; its
# window's program lies where it looks for it.
[[ -x $prefix/libexec/pixferry/pixferry-window ]] || { echo "the window's program is not installed"; exit 1; }
if ldd "$prefix/bin/pixferry" | grep -E 'libQt6(Widgets|Gui)' >/dev/null; then
  echo "the installed pixferry links Qt's widgets or GUI"
  exit 1
fi
[[ $(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/pixferry" --version) == "pixferry "* ]] ||
  { echo "the installed pixferry --version failed"; exit 1; }
for part in quillbox-dialogs.so qbsystem-qt.so libqbsystem.so.1 libqbui.so.1 libqbpump.so.1; do
  [[ -f $libdir/quillbox/$part ]] || { echo "$part not installed in $libdir/quillbox"; exit 1; }
done

# The installed headers are the interface: none is one of the library's internal parts,
# and each compiles on its own from the installed folder.
includedir=$(pkg-config --variable=includedir quillbox)
internal=$(grep -l 'Internal to the library' "$includedir"/*.h || true)
[[ -z $internal ]] || { echo "internal headers installed: $internal"; exit 1; }
for header in "$includedir"/*.h; do
  echo "#include <$(basename "$header")>" |
    c++ -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I"$includedir" -x c++ - ||
    { echo "$(basename "$header") does not compile on its own"; exit 1; }
done

export XDG_CONFIG_HOME=$work/config
"$consumer/build-and-run.sh" "$prefix" "$work" "${flags[@]}"
