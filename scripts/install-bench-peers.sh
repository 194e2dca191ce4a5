#!/usr/bin/env bash
# Installs the peers the benchmarks are compared with side by side (not needed to build or test).
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
need=()
command -v gegl >/dev/null || need+=(gegl)
command -v gmic >/dev/null || need+=(gmic)
if [ ${#need[@]} -gt 0 ]; then
  apt-get update -qq
  apt-get install -y --no-install-recommends "${need[@]}"
fi
