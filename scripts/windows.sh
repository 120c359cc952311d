#!/usr/bin/env bash
# The native Windows build: installs what it needs from Debian (only what is
# missing), cross-builds the suite with mingw-w64 into build-win/ (programs in
# build-win/bin/*.exe, statically linked: they import only the system's own
# DLLs), runs its tests under Wine in a prefix and with a server of its own,
# and packs build-win/quarnel-<version>-win64.zip: the eight programs, the
# README and the manual pages as text.
#
# The CRC-32 engine is ISA-L, built for Windows from Debian's source package
# (its crc unit, the only one the suite uses); where that cannot be had the
# build takes zlib's portable CRC instead and says so.
#
# Environment: BUILD_WIN_DIR (default build-win), JOBS (default 2),
# QN_WINE_TIMEOUT (seconds a program may run under Wine, default 600).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_WIN_DIR:-build-win}
mkdir -p "$build"
build=$(cd "$build" && pwd)
jobs=${JOBS:-2}
triple=x86_64-w64-mingw32
version=$(sed -n 's/^project(Quarnel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

say() { printf 'windows.sh: %s\n' "$*"; }

# --- What the build needs, installed when missing --------------------------
packages=(cmake make g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest nasm dpkg-dev
  wine wine64 zip unzip groff-base coreutils attr)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  say "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# --- ISA-L for Windows, from Debian's source package -----------------------
# Source lines for the same archives as the binary ones, where none are
# configured: a copy of each enabled deb822 stanza (keys and all) as deb-src.
add_source_lines() {
  [ -n "$(apt-get indextargets 'Identifier: Sources' --format '$(URI)' 2>/dev/null)" ] && return 0
  local list=/etc/apt/sources.list.d/quarnel-deb-src.sources one_line=/etc/apt/sources.list.d/quarnel-deb-src.list
  local stanzas lines tmp_stanzas
  tmp_stanzas=$(mktemp)
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && awk 'BEGIN { RS = ""; ORS = "\n\n" }
      /(^|\n)Types:[^\n]*deb([ \t]|\n|$)/ && !/(^|\n)Enabled: *no/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f"
  done >"$tmp_stanzas"
  stanzas=$(cat "$tmp_stanzas"); rm -f "$tmp_stanzas"
  lines=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | sed -n 's/^deb /deb-src /p')
  [ -n "$stanzas" ] && printf '%s\n' "$stanzas" | $SUDO tee "$list" >/dev/null
  [ -n "$lines" ] && printf '%s\n' "$lines" | $SUDO tee "$one_line" >/dev/null
  if ! $SUDO apt-get update -q >/dev/null; then
    # Never leave apt unable to read its lists.
    $SUDO rm -f "$list" "$one_line"
    return 1
  fi
}

isal=$build/isa-l
build_isal() {
  [ -f "$isal/lib/libisal.a" ] && return 0
  add_source_lines || return 1
  rm -rf "$isal" && mkdir -p "$isal/src" "$isal/lib" "$isal/include/isa-l"
  (cd "$isal/src" && apt-get source -q --download-only libisal && dpkg-source -q -x libisal_*.dsc tree) \
    >"$isal/fetch.log" 2>&1 || { tail -20 "$isal/fetch.log"; return 1; }
  make -C "$isal/src/tree" -f Makefile.unx arch=mingw AS=nasm host_cpu=x86_64 units=crc -j "$jobs" lib \
    >"$isal/build.log" 2>&1 || { tail -20 "$isal/build.log"; return 1; }
  cp "$isal/src/tree/bin/isa-l.a" "$isal/lib/libisal.a"
  cp "$isal/src/tree/include/"*.h "$isal/include/isa-l/"
}
if build_isal; then
  crc_args=(-DQN_CRC_ENGINE=isal "-DQN_ISAL_PREFIX=$isal")
  crc="ISA-L (built from Debian's source package)"
else
  crc_args=(-DQN_CRC_ENGINE=zlib)
  crc="zlib (ISA-L could not be built for Windows)"
  say "ISA-L could not be built for Windows: the CRC-32 comes from zlib"
fi

# --- The cross build --------------------------------------------------------
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DQN_WERROR=ON "${crc_args[@]}" >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
grep -A2 "CMake Warning" "$build/configure.log" | sed -n 's/^ *\(.\)/windows.sh: \1/p' || true
cmake --build "$build" -j "$jobs"

# Only the system's own DLLs may be imported: the C++ runtime, the threads
# library and zlib are linked in.
shopt -s nullglob
programs=("$build"/bin/*.exe)
for exe in "$build"/bin/*.exe "$build"/tests/*.exe; do
  foreign=$("$triple-objdump" -p "$exe" | sed -n 's/^\tDLL Name: //p' |
    grep -viE '^(kernel32|user32|advapi32|shell32|ole32|oleaut32|ws2_32|bcrypt|ntdll|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll$' || true)
  if [ -n "$foreign" ]; then
    say "$(basename "$exe") imports DLLs that are not the system's: $foreign"
    exit 1
  fi
done

# --- The tests under Wine ---------------------------------------------------
# A prefix and a server of the build's own; the server is ended on every way
# out of this script.
export WINEPREFIX=$build/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
stop_wine() {
  wineserver -k 2>/dev/null || true
  timeout 30 wineserver -w 2>/dev/null || true
}
trap stop_wine EXIT
[ -f "$WINEPREFIX/system.reg" ] || say "making the Wine prefix"
mkdir -p "$WINEPREFIX"
# A server left running for this prefix (by a run by hand, say) would refuse
# a second one: it is ended first.
stop_wine
wineserver -p
# The prefix's own services start here, holding none of the pipes through
# which ctest reads the tests (it would wait for them to end).
timeout 300 wineboot --init </dev/null >/dev/null 2>&1
start=$(date +%s)
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600
say "tests under Wine: $(($(date +%s) - start)) s"

# --- The zip ----------------------------------------------------------------
zip_name=quarnel-$version-win64
if [ ${#programs[@]} -ne 8 ]; then
  say "${#programs[@]} programs built, not 8: no zip"
  say "CRC-32: $crc"
  exit 0
fi
stage=$build/$zip_name
rm -rf "$stage" "$build/$zip_name.zip" && mkdir -p "$stage"
for exe in "${programs[@]}"; do "$triple-strip" -o "$stage/$(basename "$exe")" "$exe"; done
# Text files with Windows line ends; the manual pages as plain text, no
# escape sequences nor overstriking.
sed 's/$/\r/' README.md >"$stage/README.txt"
for page in man/*.[1-9]; do
  name=$(basename "$page")
  groff -man -Tascii -P-cbou -ww "$page" | sed 's/$/\r/' >"$stage/${name%.*}.txt"
done
(cd "$build" && zip -q -X -D -r "$zip_name.zip" "$zip_name")

# The zip holds exactly the eight programs, the README and the manual pages,
# these as plain text; each program runs under Wine.
expected=$( (for exe in "${programs[@]}"; do basename "$exe"; done; echo README.txt
  for page in man/*.[1-9]; do name=$(basename "$page"); echo "${name%.*}.txt"; done) | LC_ALL=C sort)
held=$(unzip -Z1 "$build/$zip_name.zip" | sed "s|^$zip_name/||" | LC_ALL=C sort)
if [ "$held" != "$expected" ]; then
  say "the zip holds other files than the programs, the README and the manual pages:"
  diff <(echo "$expected") <(echo "$held") || true
  exit 1
fi
if grep -l -P '[\x08\x1b]' "$stage"/*.txt; then
  say "a text file of the zip holds escape sequences or overstriking"
  exit 1
fi
for exe in "${programs[@]}"; do
  name=$(basename "$exe" .exe)
  line=$(scripts/wine-run "$stage/$name.exe" --version | tr -d '\r')
  if [ "$line" != "$name (Quarnel) $version" ]; then
    say "$name.exe from the zip does not run under Wine (--version said: $line)"
    exit 1
  fi
done
say "made $build/$zip_name.zip: ${#programs[@]} programs, the README, $(ls man/*.[1-9] | wc -l) manual pages; CRC-32: $crc"

# --- The two builds side by side ----------------------------------------------
# The same scenarios run by the Linux build (build/, which .ci/run makes
# first) and by this one under Wine.
if [ ! -x "${BUILD_DIR:-build}/bin/qncmd" ]; then
  say "no Linux build in ${BUILD_DIR:-build}/ to compare with: build it first (scripts/test.sh)"
  exit 1
fi
start=$(date +%s)
BUILD_WIN_DIR=$build scripts/compare-windows.sh
say "the two builds compared: $(($(date +%s) - start)) s"
