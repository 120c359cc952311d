#!/usr/bin/env bash
# A benchmark, not a test: how the two directory comparers fare against the
# plain reading they cannot avoid.
#   qncrc reads every file of both directories: a tree of about 1 GiB in
#   2,000 files (1,000 a side, equal, so nothing is copied) against reading
#   the same bytes with cat.
#   qnfildat reads only directory entries: a source and a target of 100,000
#   files each (equal dates, so nothing is copied) against ls -l of both.
# Each command runs once to warm the caches, then the best of three runs is
# taken. The tree is made under BENCH_DIR (default: a fresh directory in
# /tmp) and removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target qncrc qnfildat >/dev/null
bin=$PWD/$build/bin

work=$(mktemp -d "${BENCH_DIR:-/tmp}/qnbench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# best_of_three COMMAND...: the shortest wall time of three runs, in seconds.
best_of_three() {
  "$@" >/dev/null
  local best="" i start end t
  for i in 1 2 3; do
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    t=$(((end - start) / 1000))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  awk -v us="$best" 'BEGIN { printf "%.3f", us / 1e6 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "Making 2 x 1,000 files of 512 KiB (1000 MiB) ..."
mkdir "$work/big" "$work/big/SRC" "$work/big/DST"
head -c $((512 * 1024 * 1000)) /dev/urandom | (cd "$work/big/SRC" && split -b 512K -a 4 -d --additional-suffix=.DAT - F)
cp -p "$work/big/SRC"/* "$work/big/DST/"

crc_s=$(DOS_DRIVE_D="$work/big" best_of_three "$bin/qncrc" '/S:D:\SRC' '/T:D:\DST' /C)
cat_s=$(best_of_three sh -c 'cat "$0"/SRC/* "$0"/DST/*' "$work/big")
rm -rf "$work/big"

echo "Making 2 x 100,000 empty files ..."
mkdir "$work/many" "$work/many/SRC" "$work/many/DST"
for side in SRC DST; do
  (cd "$work/many/$side" && seq -f 'F%06g.TXT' 1 100000 | xargs touch -d '2001-02-03 04:05:06')
done

dat_s=$(DOS_DRIVE_D="$work/many" best_of_three "$bin/qnfildat" '/S:D:\SRC' '/T:D:\DST' /C)
ls_s=$(best_of_three ls -l "$work/many/SRC" "$work/many/DST")

echo
printf '%-44s %8s s\n' "qncrc, 2,000 files, 1000 MiB:" "$crc_s"
printf '%-44s %8s s\n' "cat of the same files:" "$cat_s"
printf '%-44s %8s\n' "ratio qncrc / cat:" "$(ratio "$crc_s" "$cat_s")"
printf '%-44s %8s s\n' "qnfildat, 2 x 100,000 files:" "$dat_s"
printf '%-44s %8s s\n' "ls -l of both directories:" "$ls_s"
printf '%-44s %8s\n' "ratio qnfildat / ls -l:" "$(ratio "$dat_s" "$ls_s")"
