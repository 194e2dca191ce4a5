#!/usr/bin/env bash
# The lens blurs side by side with GEGL's disc lens blur (radius 60) and variable blur (radius 60,
# the same blur map) on the same 16-bit 4000 x 3000 photograph, several rounds in one run.
# Prints per round, then medians: operation time (GEGL's above its file input and output),
# peak memory, the ratios, and the load average. As the machine's own yardstick for the CPU time
# of the six workers, each round also runs six one-worker copies at once (work shared perfectly,
# nothing waited for) and takes their mean CPU time.
#   bench/lens_peers.sh [build dir] [rounds]
# Needs the peers of scripts/install-bench-peers.sh.
set -euo pipefail
build=${1:-build}
rounds=${2:-5}
bench="$build/bin/bench_lensops"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

NX_BENCH_EXPORT="$work" "$bench" --benchmark_filter='BM_LensBlur/1/25/' >/dev/null
cat >"$work/vb.xml" <<XML
<?xml version='1.0' encoding='UTF-8'?>
<gegl>
  <node operation='gegl:variable-blur'>
    <params><param name='radius'>60</param></params>
    <node operation='gegl:load'><params><param name='path'>$work/blurmap.png</param></params></node>
  </node>
  <node operation='gegl:load'><params><param name='path'>$work/photo.png</param></params></node>
</gegl>
XML

# Seconds spent in GEGL's processing apart from loading the file, from its timing report.
gegl_op() {
  awk '/^Total time:/ { t = $3 + 0 }
       /^  process / { p = $2 + 0 }
       /^    gegl:png-load / { l = $2 + 0 }
       END { printf "%.3f", t * p / 100 * (100 - l) / 100 }' "$1"
}
# Median of the numbers on stdin.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# ms of one benchmark case, the process's CPU ms during it and the peak RSS (MB) of its process.
ours() {
  local rss=${RSS:-$work/rss}
  /usr/bin/time -f "%M" -o "$rss" "$bench" --benchmark_filter="^$1/" --benchmark_format=csv 2>/dev/null |
    awk -F, -v n="\"$1/process_time/real_time\"" '$1 == n { printf "%.1f %.1f", $3, $4 }'
  printf " %.0f\n" "$(($(tail -1 "$rss") / 1024))"
}

: >"$work/rows"
for r in $(seq "$rounds"); do
  load=$(cut -d' ' -f1 /proc/loadavg)
  lb=$(ours 'BM_LensBlur/1/100')
  one=$(NX_BENCH_WORKERS=1 ours 'BM_LensBlur/1/100' | cut -d' ' -f1)
  dof=$(ours 'BM_LensBlurDOF/1' | cut -d' ' -f1,3)
  pl=$(ours 'BM_LensBlur/4/100' | cut -d' ' -f1)
  pd=$(ours 'BM_LensBlurDOF/4' | cut -d' ' -f1)
  for k in 1 2 3 4 5 6; do NX_BENCH_WORKERS=1 RSS="$work/rss$k" ours 'BM_LensBlur/1/100' >"$work/six$k" & done
  wait
  six=$(cat "$work"/six? | awk '{ s += $2 } END { printf "%.1f", s / NR }')
  GEGL_DEBUG_TIME=1 /usr/bin/time -f "%M" -o "$work/grss1" gegl "$work/photo.png" -o "$work/o1.png" -- \
    gegl:lens-blur radius=60 >"$work/g1" 2>&1
  GEGL_DEBUG_TIME=1 /usr/bin/time -f "%M" -o "$work/grss2" gegl -i "$work/vb.xml" -o "$work/o2.png" >"$work/g2" 2>&1
  g1=$(gegl_op "$work/g1")
  g2=$(gegl_op "$work/g2")
  echo "$load $lb $one $dof $pl $pd $g1 $(($(tail -1 "$work/grss1") / 1024)) $g2 $(($(tail -1 "$work/grss2") / 1024)) $six" |
    tee -a "$work/rows"
done
col() { awk -v c="$1" '{ print $c }' "$work/rows" | median; }
# CPU time of the run over the time of one worker: cores busy divided by the speed-up.
awk '{ print $3 / $5 }' "$work/rows" >"$work/busy"
lb=$(col 2) dof=$(col 6) g1=$(col 10) g2=$(col 12)
echo "columns: load lensblur_ms cpu_ms rss_MB one_worker_ms dof_ms rss_MB preview_lensblur_ms preview_dof_ms" \
  "gegl_lens_s rss_MB gegl_varblur_s rss_MB six_copies_cpu_ms"
echo "median load average $(col 1)"
echo "nxLensBlur 12 MP amount 1: $lb ms, peak $(col 4) MB; gegl:lens-blur 60: ${g1} s, peak $(col 11) MB;" \
  "ratio (median of the rounds' ratios) $(awk '{ print $2 / 1000 / $10 }' "$work/rows" | median)"
echo "  one worker $(col 5) ms; CPU time over one worker's time $(median <"$work/busy")"
echo "  six one-worker copies at once: $(col 14) ms CPU each; the six workers' CPU time over it" \
  "$(awk '{ print $3 / $14 }' "$work/rows" | median)"
echo "nxLensBlurDOF 12 MP: $dof ms, peak $(col 7) MB; gegl:variable-blur 60: ${g2} s, peak $(col 13) MB;" \
  "ratio (median of the rounds' ratios) $(awk '{ print $6 / 1000 / $12 }' "$work/rows" | median)"
echo "previews 1000x750 dec 4: nxLensBlur $(col 8) ms, nxLensBlurDOF $(col 9) ms"
