#!/usr/bin/env bash
# Builds the programs it shows into build/ and shows the two directory
# comparers keeping a target directory in step with a source directory, on a
# small example tree made in a fresh temporary directory and mapped as D:.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
export TZ=UTC
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

# Only the three programs shown are built (not the tests), with the build's
# own progress on the screen.
build=${BUILD_DIR:-build}
echo "Building qncrc, qnfildat and qncmd into $build/ ..."
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target qncrc qnfildat qncmd
echo
bin=$PWD/$build/bin

mkdir "$tree/SRC" "$tree/DST"

# file DIR NAME DATE TEXT: a file with the given contents and date.
file() {
  printf '%s\n' "$4" >"$tree/$1/$2"
  touch -d "$3" "$tree/$1/$2"
}
file SRC BUDGET.TXT "2024-03-01 08:00" "rent 900, food 300"
file DST BUDGET.TXT "2024-03-01 08:00" "rent 900, food 300"
file SRC REPORT.TXT "2024-03-02 09:30" "quarterly figures, revised"
file DST REPORT.TXT "2024-03-01 17:00" "quarterly figures, draft"
file SRC NOTES.TXT "2024-03-02 10:15" "call the printer on Monday"

# Both directories: name, size and date of each file.
show() {
  local dir
  for dir in SRC DST; do
    echo "  D:\\$dir"
    (cd "$tree/$dir" && find . -maxdepth 1 -type f -printf '%f %s %TY-%Tm-%Td %TH:%TM\n' | LC_ALL=C sort |
      while read -r name size date time; do
        printf '    %-12s %5s bytes  %s %s\n' "$name" "$size" "$date" "$time"
      done)
  done
  echo
}

export DOS_DRIVE_D=$tree
echo
echo "Drive D: is a fresh temporary directory. The source D:\\SRC holds a changed"
echo "file (REPORT.TXT), a new one (NOTES.TXT) and an unchanged one (BUDGET.TXT):"
echo
show

echo "qncrc /S:D:\\SRC /T:D:\\DST /C"
echo "copies every source file whose contents differ from its namesake in the"
echo "target; files present on one side only are left alone:"
"$bin/qncrc" '/S:D:\SRC' '/T:D:\DST' /C
echo
show

echo "qnfildat /S:D:\\SRC /T:D:\\DST /C"
echo "copies every source file whose date differs from its namesake's, and every"
echo "source file the target lacks:"
"$bin/qnfildat" '/S:D:\SRC' '/T:D:\DST' /C
echo
show

echo "The target is now in step with the source; /D would have deleted the target"
echo "files instead. Without /C or /D, each file goes to the user's batch file,"
echo "run by qncmd (the suite's command interpreter, used when COMSPEC is unset)."
echo

file SRC REPORT.TXT "2024-03-03 11:00" "quarterly figures, final"
mkdir "$tree/OLD"
printf '%s\r\n' '@ECHO OFF' \
  'REM %1 source file, %2 target directory, %3 target file' \
  'COPY %3 D:\OLD > NUL' \
  'COPY %1 %2 > NUL' \
  'ECHO %1 replaced %3, the old one kept in D:\OLD' >"$tree/QNRC.BAT"
echo "REPORT.TXT changed again. D:\QNRC.BAT keeps the old target, then copies:"
echo
sed 's/\r$//; s/^/    /' "$tree/QNRC.BAT"
echo
echo "qncrc /S:D:\SRC /T:D:\DST   (no /C, no /D: QNRC.BAT runs for each changed file)"
(cd "$tree" && env -u COMSPEC "$bin/qncrc" '/S:D:\SRC' '/T:D:\DST' | tr -d '\r')
echo
show
echo "  D:\OLD"
(cd "$tree/OLD" && for f in *; do printf '    %-12s %s\n' "$f" "$(cat "$f")"; done)
