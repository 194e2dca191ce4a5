#!/usr/bin/env bash
# Installs every Debian 12 package nuvexvistrel needs to build, test and run.
# Idempotent: packages already present are skipped; nothing is fetched outside Debian's archive.
set -euo pipefail

pkgs=(
  build-essential g++ cmake ninja-build pkg-config git
  qtbase5-dev qtbase5-dev-tools libqt5xml5 libqt5network5 libqt5svg5-dev libqt5x11extras5-dev libxcb1-dev
  qtscript5-dev libqt5script5 qt5-image-formats-plugins
  libopencv-dev liblcms2-dev libboost-dev libeigen3-dev libtiff-dev
  libjpeg-dev libpng-dev zlib1g-dev libexiv2-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth imagemagick mate-backgrounds
)

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "install-deps: missing packages: ${missing[*]} (run as root to install)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
