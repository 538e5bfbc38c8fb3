#!/usr/bin/env bash
# Installs what bench/process_bench.py compares against and measures on: the peer programs
# (cjpeg and djpeg, vipsthumbnail, Info-ZIP zip) and the real photographs of the
# Debian package plasma-workspace-wallpapers (under /usr/share/wallpapers).
set -euo pipefail
PACKAGES=(libjpeg-turbo-progs libvips-tools zip plasma-workspace-wallpapers)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
