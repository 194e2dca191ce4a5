#!/usr/bin/env bash
# The program's main job from a clean checkout: installs what is missing, builds, and applies
# the lens blur to a sample photograph the way a host editor does it: the host stand-in puts
# the image into shared memory and starts nuvexvistrel in run mode 0 (apply at once, no
# window) with the lens-blur filter selected, then writes the returned image to a file.
#
#   scripts/run.sh [PHOTO [OUTPUT]]
#
# NX_LENS_BLUR_ROW  row of the lens-blur filter ("Bokeh - Center Focus") in the filter list
#                   (default 0, the first filter in name order)
# NX_HOST_ARGS      further nxhost options, e.g. --name, --value and --text to send values;
#                   without them the filter runs with its own defaults
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

photo=${1:-/usr/share/backgrounds/mate/nature/LadyBird.jpg}
output=${2:-$root/build/LadyBird_lensblur.png}
row=${NX_LENS_BLUR_ROW:-0}

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "${NX_JOBS:-3}" --target nuvexvistrel nxhost nxImageIO

if [ ! -r "$photo" ]; then
  echo "run.sh: cannot read the photograph $photo" >&2
  exit 1
fi

# Private settings: in run mode 0 the program applies the filter it last used, so select the
# lens blur there and leave the user's own settings alone.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config/NuvexLabs"
printf '[General]\nLastUsedFilterIndex=%s\n' "$row" > "$work/config/NuvexLabs/nuvexvistrel.conf"
chmod 700 "$work"

export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then export QT_QPA_PLATFORM=offscreen; fi

echo "run.sh: lens blur of $photo (filter row $row, run mode 0)"
set +e
# shellcheck disable=SC2086
report=$(build/bin/nxhost --program build/bin/nuvexvistrel --mode 0 --row "$row" ${NX_HOST_ARGS:-} \
  "$photo" "$output")
rc=$?
set -e
status=$(printf '%s\n' "$report" | sed -n 's/^status //p')
message=$(printf '%s\n' "$report" | sed -n 's/^message //p')
if [ "$rc" -ne 0 ] || [ "$status" != 0 ]; then
  echo "run.sh: the lens blur did not run (status ${status:-none}): ${message:-see the messages above}" >&2
  exit 1
fi
echo "run.sh: result written to $output"
