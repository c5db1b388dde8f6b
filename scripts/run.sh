#!/usr/bin/env bash
# Sets up everything, builds Pixferry and Quillbox, sets up the program's settings key (as
# an installer would) and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh dev

build=build/dev
"$build/platform/registry/qbreg" add 'HKCU\Software\Orvelle\Pixferry' >/dev/null
echo "Settings key HKCU\\Software\\Orvelle\\Pixferry is set up."

if [[ ! -x "$build/app/pixferry" ]]; then
  echo "Built Quillbox ($build/quillbox) and its tools; the program's window is not built yet."
  exit 0
fi
exec scripts/start-pixferry.sh
