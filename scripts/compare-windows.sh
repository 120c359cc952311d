#!/usr/bin/env bash
# The Linux build and the Windows build side by side: one scenario per
# program, run by build/bin (Linux) and by build-win/bin (Windows, under
# Wine), each on a fresh copy of the same tree mapped as drive D:. For every
# step the two must print the same standard output and end with the same
# status, and the trees must end the same: names, bytes and dates of every
# entry, and the DOS attributes as each build's own qncmd lists them.
# Where Wine is known to differ from Windows the difference is normalised,
# at the one place it is, with a comment saying why.
#
# Run by scripts/windows.sh after the tests under Wine (its prefix and
# server); needs both builds. Environment: BUILD_DIR (default build),
# BUILD_WIN_DIR (default build-win), WINEPREFIX. Exit status 0 when every
# scenario agrees, 1 with the differences shown when one does not.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
linux_bin=$(cd "${BUILD_DIR:-build}/bin" && pwd)
windows_bin=$(cd "${BUILD_WIN_DIR:-build-win}/bin" && pwd)
: "${WINEPREFIX:?the Wine prefix of scripts/windows.sh}"
export WINEDEBUG=-all

say() { printf 'compare-windows.sh: %s\n' "$*"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/qncompare.XXXXXX")
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT

# --- The tree every scenario starts from -----------------------------------
# file PATH CONTENTS DATE [ATTRIBUTES]: a file with its bytes (printf
# escapes), its modification time (UTC) and DOS attributes in hexadecimal
# (read-only 01, hidden 02, system 04). Both hosts read hidden and system
# from the user.DOSATTRIB extended attribute in this text form; read-only is
# also the missing write bits, which Wine reads as read-only.
file() {
  local path=$1 contents=$2 date=$3 attributes=${4:-0}
  mkdir -p "$(dirname "$path")"
  printf "$contents" >"$path"
  touch -d "$date UTC" "$path"
  if ((attributes != 0)); then
    setfattr -n user.DOSATTRIB -v "$(printf '"0x%x"' $((attributes | 0x20)))" "$path"
  fi
  if ((attributes & 1)); then chmod a-w "$path"; fi
}

make_tree() {
  local d=$1
  mkdir -p "$d"
  file "$d/SRC/A.TXT" 'new contents\r\n' "2001-02-03 04:05:06"
  file "$d/DST/A.TXT" 'old\r\n' "2001-02-04 10:00:00"
  file "$d/SRC/B.TXT" 'the same\r\n' "2001-02-03 04:05:06"
  file "$d/DST/B.TXT" 'the same\r\n' "2001-02-03 04:05:06"
  file "$d/SRC/C.TXT" 'only in the source\r\n' "2001-02-03 04:05:06"
  file "$d/DST/D.TXT" 'only in the target\r\n' "2001-02-03 04:05:06"
  file "$d/SRC/E.TXT" 'a newer source\r\n' "2002-06-07 08:09:10"
  file "$d/DST/E.TXT" 'an older target\r\n' "2000-01-01 00:00:00"
  file "$d/SRC/F.DAT" "$(head -c 70000 /dev/zero | tr '\0' 'f')" "2003-03-03 03:03:03"
  file "$d/DST/F.DAT" "$(head -c 70000 /dev/zero | tr '\0' 'g')" "2003-03-03 03:03:03"
  file "$d/X/A.TXT" 'read-only and hidden\r\n' "2001-02-03 04:05:06" 0x03
  file "$d/X/B.TXT" 'plain\r\n' "2001-02-03 04:05:06"
  file "$d/X/C.DOC" 'system\r\n' "2001-02-03 04:05:06" 0x04
  file "$d/X/D.TXT" 'read-only\r\n' "2001-02-03 04:05:06" 0x01
  file "$d/X/E.DOC" 'hidden\r\n' "2001-02-03 04:05:06" 0x02
  mkdir -p "$d/X/SUB" && touch -d "2001-02-03 04:05:06 UTC" "$d/X/SUB"
  file "$d/QNUPDAY.DAT" '01-01-2001\r\n' "2001-01-01 09:00:00"
  file "$d/UPDAY.BAT" '@ECHO OFF\r\nECHO The day'"'"'s job ran.\r\n' "2001-01-01 09:00:00"
  file "$d/QNRC.BAT" '@ECHO OFF\r\nECHO Differ: %%1 and %%2\r\n' "2001-01-01 09:00:00"
  file "$d/TEST.BAT" '@ECHO OFF
ECHO First %%1, second %%2.
SET GREETING=hello
ECHO %%GREETING%% from a batch file
IF EXIST D:\\SRC\\A.TXT ECHO The source is there.
IF NOT EXIST D:\\SRC\\Z.TXT ECHO No Z.TXT.
MD D:\\NEWDIR
COPY D:\\SRC\\A.TXT D:\\NEWDIR\\COPY.TXT
REN D:\\NEWDIR\\COPY.TXT RENAMED.TXT
TYPE D:\\NEWDIR\\RENAMED.TXT
ECHO a line>D:\\NEWDIR\\OUT.TXT
TYPE D:\\NEWDIR\\OUT.TXT | FIND /C "line"
DEL D:\\DST\\D.TXT
DIR /B /ON D:\\NEWDIR
CALL D:\\CALLED.BAT
QNSA D:\\X\\*.DOC
IF ERRORLEVEL 1 ECHO QNSA failed.
ECHO Done.
' "2001-01-01 09:00:00"
  # The batch language reads CR LF lines.
  sed -i 's/$/\r/' "$d/TEST.BAT" && touch -d "2001-01-01 09:00:00 UTC" "$d/TEST.BAT"
  file "$d/CALLED.BAT" '@ECHO OFF\r\nECHO In the called batch file.\r\n' "2001-01-01 09:00:00"
  touch -d "2001-01-01 09:00:00 UTC" "$d/SRC" "$d/DST" "$d/X" "$d"
}

# --- Running a program of one build ----------------------------------------
# run_linux / run_windows DIR PROGRAM ARGS...: runs the program of that
# build with D: mapped to the tree, in the tree's directory DIR, under TZ=UTC;
# prints its standard output; returns its exit status. Standard error is
# kept apart (its lines name host paths, which differ).
tree=""
run_linux() {
  local dir=$1 program=$2
  shift 2
  (cd "$tree/$dir" && env -i PATH=/usr/bin:/bin TZ=UTC LANG=C DOS_DRIVE_D="$tree" \
    "$linux_bin/$program" "$@" 2>>"$tree.err")
}
run_windows() {
  local dir=$1 program=$2
  shift 2
  (cd "$tree/$dir" && env -i PATH="$PATH" HOME="$HOME" WINEPREFIX="$WINEPREFIX" WINEDEBUG=-all \
    WINEDLLOVERRIDES="mscoree,mshtml=" TZ=UTC LANG=C DOS_DRIVE_D="$(winepath -w "$tree")" \
    "$root/scripts/wine-run" "$windows_bin/$program.exe" "$@" 2>>"$tree.err")
}

# step RUNNER DIR PROGRAM ARGS...: one step of a scenario, written to the
# scenario's record: the command, its output and its status.
step() {
  local runner=$1 dir=$2 program=$3
  shift 3
  printf '> %s %s (in D:\\%s)\n' "$program" "$*" "$dir"
  local status=0
  "$runner" "$dir" "$program" "$@" >"$tree.out" || status=$?
  # The output as bytes a reader can compare: CR shown, nothing lost.
  sed -n 'l 0' "$tree.out"
  printf 'status %d\n' "$status"
}

# The tree as its host keeps it: for every entry its path, its type, and
# for a file its size, bytes and modification time. A time from the run
# itself (a file or directory the scenario wrote) is shown as such: the two
# runs happen at different moments.
describe_tree() {
  local since=$1
  (cd "$tree" && find . -mindepth 1 -printf '%P\t%y\t%s\t%T@\n' | LC_ALL=C sort) |
    while IFS=$'\t' read -r path type size time; do
      if [ "${time%.*}" -ge "$since" ]; then time="written by the run"; fi
      if [ "$type" = d ]; then
        printf '%s/ %s\n' "$path" "$time"
      else
        printf '%s %s bytes, %s, sha256 %s\n' "$path" "$size" "$time" "$(sha256sum <"$tree/$path" | cut -c1-16)"
      fi
    done
}

# The DOS attributes of every file and directory as the build's own qncmd
# lists them, one DIR per attribute. The archive attribute is left out:
# Wine shows it on every file, whatever was set or cleared (Windows keeps
# it as it is set); the tests on Linux check it.
describe_attributes() {
  local runner=$1 a
  for a in H S R D; do
    printf 'attribute %s:\n' "$a"
    step "$runner" "" qncmd /C DIR 'D:\' /S /B /ON "/A:$a" | sed -n '2,$p' | grep -v '^status' || true
  done
}

# --- The scenarios -----------------------------------------------------------
# One per program; each step is a run of a program of the build under test.
scenario_qncrc() {
  step "$1" "" qncrc '/S:D:\SRC' '/T:D:\DST'   # QNRC.BAT for each differing pair
  step "$1" "" qncrc '/S:D:\SRC' '/T:D:\DST' /C
}
scenario_qnfildat() {
  step "$1" "" qnfildat '/S:D:\SRC' '/T:D:\DST' /C
}
scenario_qnmap() {
  step "$1" "" qnmap '/S:D:\X\*.*' '/D:D:\X.MAP' /C
  file "$tree/X/NEW.TXT" 'not in the map\r\n' "2004-04-04 04:04:04"
  step "$1" "" qnmap '/S:D:\X\*.*' '/D:D:\X.MAP'
}
scenario_qndel() {
  step "$1" "" qndel 'D:\X\*.TXT'
  step "$1" X qndel 'C.DOC'
}
scenario_qnsa() {
  step "$1" "" qnsa 'D:\X\*.*'
}
scenario_qndmak() {
  step "$1" X qndmak
  step "$1" "" qndmak 'D:\SRC\'
}
scenario_qnupday() {
  step "$1" "" qnupday   # the stamp holds another day: the job runs
  step "$1" "" qnupday   # today's stamp: nothing more
}
scenario_qncmd() {
  step "$1" "" qncmd 'D:\TEST.BAT' one two
}

scenarios=(qncrc qnfildat qnmap qndel qnsa qndmak qnupday qncmd)
failed=()
for name in "${scenarios[@]}"; do
  for build in linux windows; do
    tree=$work/$name-$build
    make_tree "$tree"
    since=$(date +%s)
    {
      "scenario_$name" "run_$build"
      echo "tree:"
      describe_tree "$since"
      describe_attributes "run_$build"
    } >"$work/$name-$build.txt"
  done
  if diff -u --label "$name on Linux" --label "$name on Windows (Wine)" \
    "$work/$name-linux.txt" "$work/$name-windows.txt" >"$work/$name.diff"; then
    say "$name: the same on both"
  else
    say "$name: the builds differ:"
    cat "$work/$name.diff"
    for build in linux windows; do
      [ -s "$work/$name-$build.err" ] && { say "standard error on $build:"; cat "$work/$name-$build.err"; }
    done
    failed+=("$name")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  say "${#failed[@]} of ${#scenarios[@]} scenarios differ: ${failed[*]}"
  exit 1
fi
say "all ${#scenarios[@]} scenarios give the same output, status and tree on Linux and on Windows"
