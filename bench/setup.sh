#!/usr/bin/env bash
# Installs what bench/process_bench.py compares against and measures on: the peer programs
# (cjpeg and djpeg, vipsthumbnail, Info-ZIP zip), the tools that time them (perf, /usr/bin/time,
# taskset) and the real photographs of the Debian package plasma-workspace-wallpapers (under
# /usr/share/wallpapers).
set -euo pipefail
exec bash "$(dirname "$0")/../scripts/deps.sh" libjpeg-turbo-progs libvips-tools zip plasma-workspace-wallpapers \
  linux-perf time util-linux
