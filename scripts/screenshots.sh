#!/usr/bin/env bash
# Makes the pictures of the README again from the demo camera, after any change of the
# window: docs/pixferry.png (the window during a transfer) and docs/splash.png (the About
# window, which shows the splash).
#
# Pixferry runs as scripts/start-pixferry.sh runs it without a display, for a new user
# whose home is /home/user and whose pictures go to ~/Pictures, with only the fonts a
# minimal install of the package has: the pictures show neither this machine's paths nor
# its fonts. That home is a throw-away file system in a mount namespace of the script's own
# (as root, or as a user where the kernel allows user namespaces); nothing outside it sees
# the home, and the checkout and the test pictures beside it (../shared) stay reachable even
# when they lie below /home.
set -euo pipefail
cd "$(dirname "$0")/.."
home=/home/user

if [[ ${QB_SCREENSHOTS_INSIDE:-} != 1 ]]; then
  scripts/deps.sh
  scripts/build.sh dev
  namespace=(--mount --propagation private)
  [[ $(id -u) -eq 0 ]] || namespace+=(--map-root-user)
  exec unshare "${namespace[@]}" env QB_SCREENSHOTS_INSIDE=1 "$0" "$@"
fi

above=$(mktemp -d)
mount --bind .. "$above"
trap 'umount "$above" && rmdir "$above"' EXIT
tree=$above/$(basename "$PWD")
mount -t tmpfs -o mode=755 tmpfs /home
mkdir -p "$home/Pictures" "$home/.config" "$home/.cache"
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache
export QUILLBOX_DEFAULT_USER_STORE=$home/no-default-user.db
unset DISPLAY XDG_PICTURES_DIR
sed "s|@CMAKE_CURRENT_BINARY_DIR@|$home/.cache|" tests/app/minimal-fonts.conf.in >"$home/fonts.conf"
export FONTCONFIG_FILE=$home/fonts.conf

"$tree/build/dev/platform/registry/qbreg" add 'HKCU\Software\Orvelle\Pixferry' \
  /v ImageDirectory /d "$home/Pictures/" >/dev/null
for shot in window:pixferry about:splash; do
  rm -f "$tree/build/dev/pixferry-screenshot.png"
  PIXFERRY_SHOT=${shot%%:*} "$tree/scripts/start-pixferry.sh" >/dev/null
  cp "$tree/build/dev/pixferry-screenshot.png" "$tree/docs/${shot#*:}.png"
  echo "docs/${shot#*:}.png: $(identify -format '%wx%h' "$tree/docs/${shot#*:}.png")"
done
