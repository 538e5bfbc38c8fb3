#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need; with arguments,
# only the packages named (without their recommendations), as bench/setup.sh asks.
set -euo pipefail
PACKAGES=(
  cmake ninja-build g++ clang clang-tidy llvm pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libpng-dev libspng-dev libdeflate-dev libstb-dev libjpeg-dev libjpeg-turbo-progs libgif-dev libzip-dev
  nlohmann-json3-dev libcli11-dev libsqlite3-dev postgresql libpq-dev
  libhyphen-dev hyphen-es unzip zip
  gettext locales
  tmux time python3
  python3-dev pybind11-dev python3-numpy python3-pytest python3-pil
  libgtk-3-dev xvfb xdotool x11-apps fonts-dejavu-core
  bash-completion doxygen dpkg-dev
)
EXTRA=()
if [ $# -gt 0 ]; then
  PACKAGES=("$@")
  EXTRA=(--no-install-recommends)
fi
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${EXTRA[@]}" "${missing[@]}"
fi
