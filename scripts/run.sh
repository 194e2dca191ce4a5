#!/usr/bin/env bash
# The program's main job from a clean checkout: installs what is missing, builds, copies the
# photograph into a scratch folder and opens nuvexvistrel stand-alone on the copy (OK writes the
# result into that copy). Without a display it applies the default filter the way a host editor
# does instead: the host stand-in hands the image over in run mode 0 and writes the result.
#
#   scripts/run.sh [PHOTO]
#
# NX_RUN_FILTER  filter applied without a display (default "Lens - Creative Blur")
# NX_RUN_OUTPUT  result file of the run without a display (default: in the scratch folder)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

photo=${1:-/usr/share/backgrounds/mate/nature/LadyBird.jpg}
filter=${NX_RUN_FILTER:-Lens - Creative Blur}

. scripts/build-turn.sh
take_build_turn run.sh
bash scripts/install-deps.sh
if [ ! -r "$photo" ]; then
  echo "run.sh: cannot read the photograph $photo" >&2
  exit 1
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "${NX_JOBS:-6}" --target nuvexvistrel nxhost nxImageIO nxVistrelPlugin nxfilterscripts
end_build_turn

scratch=$(mktemp -d "${TMPDIR:-/tmp}/nuvexvistrel-run.XXXXXX")
name=$(basename "$photo")
copy="$scratch/$name"
cp "$photo" "$copy"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: opening nuvexvistrel on $copy"
  echo "run.sh: OK writes the result into $copy; Cancel leaves it as it is"
  exec build/bin/nuvexvistrel -open "$copy"
fi

# Without a display: the filter's row in the list (names in byte order, as the program sorts
# them) selects it as the last used filter of a private settings folder.
row=$(grep -ho 'NX.filtername *= *"[^"]*"' app/filters/*.js 2>/dev/null | sed 's/.*"\(.*\)"/\1/' |
  LC_ALL=C sort | grep -nxF "$filter" | cut -d: -f1 || true)
if [ -z "$row" ]; then
  first=$(grep -ho 'NX.filtername *= *"[^"]*"' app/filters/*.js | sed 's/.*"\(.*\)"/\1/' | LC_ALL=C sort | head -1)
  echo "run.sh: no filter named \"$filter\"; using \"$first\"" >&2
  filter=$first
  row=1
fi
row=$((row - 1))
output=${NX_RUN_OUTPUT:-$scratch/${name%.*}_result.png}
mkdir -p "$scratch/config/NuvexLabs"
chmod 700 "$scratch"
printf '[General]\nLastUsedFilterIndex=%s\n' "$row" > "$scratch/config/NuvexLabs/nuvexvistrel.conf"
export XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch" QT_QPA_PLATFORM=offscreen

echo "run.sh: no display; applying \"$filter\" to $copy through the host stand-in (run mode 0)"
set +e
report=$(build/bin/nxhost --program build/bin/nuvexvistrel --mode 0 "$copy" "$output")
rc=$?
set -e
status=$(printf '%s\n' "$report" | sed -n 's/^status //p')
message=$(printf '%s\n' "$report" | sed -n 's/^message //p')
if [ "$rc" -ne 0 ] || [ "$status" != 0 ]; then
  echo "run.sh: the filter did not run (status ${status:-none}): ${message:-see the messages above}" >&2
  exit 1
fi
echo "run.sh: result written to $output"
