#!/usr/bin/env bash
# Runs every shipped filter with its defaults on photographs and writes one labelled contact
# sheet per photograph: the original first, then each filter's result.
#
#   scripts/contact-sheet.sh [--dec N] [--out DIR] [--presets] [PHOTO ...]
#
# Without photographs it uses LadyBird.jpg and RainDrops.jpg of the mate-backgrounds package.
# --dec N runs on a preview reduced N times (default 4; 1 is the full image).
# --presets adds each filter's bundled presets, one row a filter: its defaults, then its presets
# (sheets named <photo>-presets-sheet.png).
# Sheets go to DIR (default build/contact-sheets) as <photo>-sheet.png, the single results
# beside them in <photo>/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

dec=4
out="$root/build/contact-sheets"
mode=()
suffix=sheet
photos=()
while [ $# -gt 0 ]; do
  case "$1" in
    --dec) dec=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --presets) mode=(--presets); suffix=presets-sheet; shift ;;
    *) photos+=("$1"); shift ;;
  esac
done
if [ ${#photos[@]} -eq 0 ]; then
  photos=(/usr/share/backgrounds/mate/nature/LadyBird.jpg /usr/share/backgrounds/mate/nature/RainDrops.jpg)
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "${NX_JOBS:-6}" --target nxfiltersheet nxbundledpresets

mkdir -p "$out"
status=0
for photo in "${photos[@]}"; do
  if [ ! -r "$photo" ]; then
    echo "contact-sheet.sh: cannot read $photo" >&2
    status=1
    continue
  fi
  name=$(basename "${photo%.*}")
  QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} build/bin/nxfiltersheet --dec "$dec" --out "$out/$name" \
    "${mode[@]}" "$photo" "$out/$name-$suffix.png" || status=1
  echo "contact sheet: $out/$name-$suffix.png"
done
exit $status
