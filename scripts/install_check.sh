#!/usr/bin/env bash
# Checks the product as a user installs it, from a built tree (build/):
#   prefix  installs with --prefix into a scratch folder, MOVES the whole prefix, and runs the
#           moved tool (zip, pick --gui under Xvfb, a Spanish message) and consumers built
#           with find_package and pkg-config against the moved prefix;
#   deb     builds the Debian packages (from build/ when it is configured for /usr, else from
#           build/deb, configured for /usr here), checks the libraries are in the multiarch
#           folder, installs them with apt-get, runs the tool from /usr/bin, builds the
#           consumers against /usr, and removes the packages again, checking nothing of them
#           is left. Needs root (or sudo) and no qorbasic package installed already.
# Usage: scripts/install_check.sh prefix|deb...
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "install check FAILED: $*" >&2; exit 1; }
# A value of the build folder $2's CMake cache.
cached() { sed -n "s/^$1:[A-Z]*=//p" "$2/CMakeCache.txt"; }
# Runs a command with its output shown only when it fails.
quiet() {
  local out
  out=$("$@" 2>&1) || { echo "$out" | tail -n 40 >&2; fail "$*"; }
}

# The tool's zip, section and convert on scratch files; $1 is the tool.
check_tool() {
  local tool=$1
  mkdir -p "$work/carpeta"
  printf 'uno\n' >"$work/carpeta/a.txt"
  printf 'dos\n' >"$work/carpeta/b.txt"
  rm -f "$work/carpeta.zip"
  "$tool" zip "$work/carpeta" >/dev/null
  [ "$(unzip -Z1 "$work/carpeta.zip" | sort | tr '\n' ' ')" = "a.txt b.txt " ] || fail "zip from $tool"
  printf '[GENERAL]\r\nRuta=/srv/velquin\r\n[OTRA]\r\n' >"$work/app.ini"
  [ "$("$tool" section "$work/app.ini" GENERAL --key Ruta)" = /srv/velquin ] || fail "section from $tool"
  rm -f "$work/muestra.jpg"
  "$tool" convert "$root/samples/muestra.png" "$work/muestra.jpg" --quality 85 >/dev/null
  [ "$(head -c 3 "$work/muestra.jpg" | od -An -tx1 | tr -d ' ')" = ffd8ff ] || fail "convert from $tool"
  # The tool's own messages follow the user's language, from the installed catalogue.
  local said
  said=$(LANG=C.UTF-8 LANGUAGE=es "$tool" nonesuch 2>&1 || true)
  [[ $said == *"suborden desconocida"* ]] || fail "no Spanish message from $tool: $said"
  echo "$tool: zip, section, convert and a Spanish message"
}

# `pick --gui` on a virtual display: the desktop dialog must open (the plug-in found) and
# hand back the file typed into it.
check_pick_gui() {
  local tool=$1
  mkdir -p "$work/fotos"
  cp "$root/samples/muestra.png" "$work/fotos/muestra.png"
  cat >"$work/pick.sh" <<SCRIPT
set -e
GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 HOME="$work" "$tool" pick --gui "$work/fotos" \
  </dev/null >"$work/picked" 2>"$work/pick.err" &
pid=\$!
w=\$(timeout 30 xdotool search --sync --onlyvisible --name '^Seleccionar archivo de imagen\$' | head -n 1)
[ -n "\$w" ] || { kill \$pid; exit 1; }
xdotool windowfocus --sync "\$w" key ctrl+l
xdotool type --delay 60 muestra.png
xdotool key Return
wait \$pid
SCRIPT
  timeout 60 xvfb-run -a -s "-screen 0 1280x1024x24" bash "$work/pick.sh" ||
    fail "pick --gui from $tool: $(cat "$work/pick.err" 2>/dev/null)"
  [ "$(cat "$work/picked")" = "$work/fotos/muestra.png" ] || fail "pick --gui chose '$(cat "$work/picked")'"
  echo "$tool: pick --gui opened the desktop dialog"
}

# The consumer built with find_package (CMAKE_PREFIX_PATH $1, empty: the system's) and with
# pkg-config (PKG_CONFIG_PATH $2), each run; given a folder it zips it through the library.
check_consumers() {
  local prefix=$1 pcpath=$2 libdir=$3
  rm -rf "$work/consumer" "$work/consumer-pc"
  quiet cmake -S examples/consumer -B "$work/consumer" -G Ninja ${prefix:+-DCMAKE_PREFIX_PATH="$prefix"}
  quiet cmake --build "$work/consumer"
  rm -f "$work/carpeta.zip"
  "$work/consumer/consumer" "$work/carpeta" >/dev/null || fail "find_package consumer"
  [ -f "$work/carpeta.zip" ] || fail "the find_package consumer made no archive"
  mkdir -p "$work/consumer-pc"
  # shellcheck disable=SC2046
  quiet c++ -std=c++20 examples/consumer/main.cpp -o "$work/consumer-pc/consumer" \
    $(PKG_CONFIG_PATH=$pcpath pkg-config --cflags --libs qorbasic) -Wl,-rpath,"$libdir"
  rm -f "$work/carpeta.zip"
  "$work/consumer-pc/consumer" "$work/carpeta" >/dev/null || fail "pkg-config consumer"
  [ -f "$work/carpeta.zip" ] || fail "the pkg-config consumer made no archive"
  echo "consumers built with find_package and pkg-config ran"
}

# The Python module imported from outside the tree, by Debian's interpreter, from the package
# folder $1 (empty: the interpreter's own path); skipped when the module was not built.
check_python() {
  local folder=$1
  (cd "$work" && env -u QOR_ZIPDLL_PATH PYTHONPATH=$folder /usr/bin/python3 -c '
import os, qorbasic
assert os.path.isfile(os.path.join(os.environ["QOR_ZIPDLL_PATH"], "zip32.so")), "no Zip DLL found"
v = qorbasic.create("Variable"); v.Valor = 5; assert v.valor == 5
assert list(qorbasic.implicit("QorCadenas").SepararEnSilabas("camión")) == ["ca", "mión"]
print(qorbasic.__file__)') >"$work/python.out" || fail "import qorbasic from ${folder:-the system}"
  echo "Python module imported from $(cat "$work/python.out")"
}

check_prefix() {
  echo "== install into a prefix, then move the prefix"
  cmake --install build --prefix "$work/first" >/dev/null
  mv "$work/first" "$work/moved"
  local p=$work/moved libdir
  libdir=$p/$(cached CMAKE_INSTALL_LIBDIR build)
  [ -f "$libdir/qorbasic/zip32.so" ] && [ -f "$p/share/locale/es/LC_MESSAGES/qorbasic.mo" ] || fail "layout"
  grep -q '^prefix=${pcfiledir}' "$libdir/pkgconfig/qorbasic.pc" || fail "pkg-config file not relocatable"
  [ "$(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --variable=includedir qorbasic)" -ef "$p/include" ] ||
    fail "pkg-config's include folder is not the moved prefix's"
  check_tool "$p/bin/qorbasic"
  if [ -f "$libdir/qorbasic/qorbasic-gtk.so" ]; then check_pick_gui "$p/bin/qorbasic"; fi
  check_consumers "$p" "$libdir/pkgconfig" "$libdir"
  local py_init
  py_init=$(find "$p/lib" -path '*/qorbasic/__init__.py' | head -n 1)
  if [ -n "$py_init" ]; then check_python "$(dirname "$(dirname "$py_init")")"; fi
}

check_deb() {
  echo "== Debian packages: build, install, use, remove"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  if dpkg-query -W -f='${Status}\n' libqorbasic3 libqorbasic-dev qorbasic python3-qorbasic 2>/dev/null | grep -q "ok installed"; then
    fail "qorbasic packages are installed already; remove them first"
  fi
  # The packages come from a build configured for /usr; another build folder gets one beside it.
  local from=build
  if [ "$(cached CMAKE_INSTALL_PREFIX build)" != /usr ]; then
    from=build/deb
    echo "build/ is configured for $(cached CMAKE_INSTALL_PREFIX build): packaging from $from, configured for /usr"
    quiet cmake -S . -B "$from" -G Ninja -DCMAKE_BUILD_TYPE="$(cached CMAKE_BUILD_TYPE build)" \
      -DCMAKE_INSTALL_PREFIX=/usr -DQOR_BUILD_TESTS=OFF -DQOR_BUILD_BENCH=OFF
  fi
  local libdir
  libdir=$(cached CMAKE_INSTALL_LIBDIR "$from")
  [ "$libdir" = "lib/$(c++ -print-multiarch)" ] || fail "the packages' library folder is $libdir, not the multiarch one"
  rm -f "$from"/*.deb
  # One after the other: packaging while the documentation is being written would take half of it.
  quiet cmake --build "$from" --target docs
  quiet cmake --build "$from" --target package
  local debs=("$from"/*.deb)
  names=()
  for d in "${debs[@]}"; do names+=("$(dpkg-deb -f "$d" Package)"); done
  echo "built: ${debs[*]}"
  dpkg-deb -c "$from"/libqorbasic-dev_*.deb | grep "usr/share/doc/qorbasic/html/index.html" >/dev/null ||
    fail "the development package holds no API documentation"
  dpkg-deb -c "$from"/libqorbasic3_*.deb | grep " ./usr/$libdir/libqorbasic.so.3 -> " >/dev/null ||
    fail "the runtime package holds no /usr/$libdir/libqorbasic.so.3"
  # Whatever fails from here on, the packages go again.
  trap 'DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y -qq ${names[*]} >/dev/null 2>&1; rm -rf "$work"' EXIT
  quiet env DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${debs[@]/#/./}"
  local files; files=$(dpkg -L "${names[@]}" | sort -u)
  [ "$(command -v qorbasic)" = /usr/bin/qorbasic ] || fail "qorbasic is not /usr/bin/qorbasic"
  check_tool /usr/bin/qorbasic
  check_pick_gui /usr/bin/qorbasic
  check_consumers "" "" "/usr/$libdir"
  if printf '%s\n' "${names[@]}" | grep -qx python3-qorbasic; then check_python ""; fi
  quiet env DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y -qq "${names[@]}"
  trap 'rm -rf "$work"' EXIT
  ! dpkg-query -W -f='${Status}\n' "${names[@]}" 2>/dev/null | grep -q "ok installed" || fail "packages left installed"
  local left=()
  while IFS= read -r f; do
    [ -n "$f" ] && [ ! -d "$f" ] && [ -e "$f" ] && left+=("$f")
  done <<<"$files"
  [ ${#left[@]} -eq 0 ] || fail "files left after removal: ${left[*]}"
  for d in "/usr/$libdir/qorbasic" /usr/include/qor "/usr/$libdir/cmake/qorbasic" /usr/share/doc/qorbasic \
    /usr/lib/python3*/dist-packages/qorbasic; do
    [ ! -e "$d" ] || fail "$d left after removal"
  done
  echo "packages ${names[*]} installed, used and removed without leftovers"
}

steps=("$@")
[ ${#steps[@]} -gt 0 ] || steps=(prefix)
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs
for step in "${steps[@]}"; do
  case "$step" in
    prefix) check_prefix ;;
    deb) check_deb ;;
    *) echo "usage: scripts/install_check.sh prefix|deb..." >&2; exit 2 ;;
  esac
done
