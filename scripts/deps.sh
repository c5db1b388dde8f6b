#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need, and nothing when
# they are all present already.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  python3                                     # include-cycle check of the test suite
  clang libclang-rt-14-dev                    # fuzz targets (libFuzzer)
  qt6-base-dev                                # dialog framework, desktop notices (Qt D-Bus)
  libsqlite3-dev                              # settings store, import record
  libxxhash-dev                               # content hashes of copies (XXH3-128)
  libjpeg62-turbo-dev libjpeg-turbo-progs     # imaging kit, benchmarks
  nlohmann-json3-dev                          # simulated camera descriptions
  libgphoto2-dev                              # real cameras and memory cards
  libglib2.0-dev                              # GIO: releasing a camera the desktop's file system holds
  dbus                                        # dbus-run-session: private session bus of the notice tests
  dpkg-dev libltdl-dev libexif-dev            # building libgphoto2's virtual PTP camera
  libgtest-dev libgmock-dev libbenchmark-dev  # tests and benchmarks
  fonts-liberation                            # metric-compatible face for "Arial"
  xvfb xdotool x11-apps imagemagick           # running and screenshotting without a display
  libimage-exiftool-perl time exiftran        # orientation benchmark (EXIF orientation, peak memory, peer)
  gphoto2 rsync                               # card benchmark: the peers
  build-essential debhelper fakeroot          # the Debian packages: their build
  dpkg-dev file lintian                       # the Debian packages: dependencies, checks
  appstream desktop-file-utils                # checks of the menu entry and software-centre data
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Installing missing packages: ${missing[*]}"
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The virtual PTP camera of the PTP tests; they skip when it cannot be built.
"$(dirname "$0")/build-vusb.sh" >/dev/null ||
  echo "The virtual PTP camera could not be built; its tests will be skipped."
