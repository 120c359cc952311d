#!/usr/bin/env bash
# A benchmark, not a test: the programs against the plain work they cannot
# avoid, as ratios measured side by side in one run.
#
#   qncrc reads every byte of two trees. Its anchor is the read floor
#   (qnbench read: each file read with 1 MiB read() calls into one buffer);
#   cat and, where installed, rsync -rcn run beside it. Trees: large files
#   and many small files of 4-64 KiB, and a mixed tree of both, equal on
#   both sides (nothing is copied), read with one core (taskset -c 0) against
#   the floor pinned alike, and with two against two floors run at once, one
#   per tree.
#   The directory programs read only directory entries. Their anchor is a
#   readdir + stat walk of the same directory (qnbench walk); each runs on
#   directories of several sizes, with its peak memory per file.
#   qnsa writes only the attributes that change: a repeat run is measured
#   against the walk, a first run (each round marks every file archive
#   again first, with qnbench walk-archive) against a walk that writes each
#   attribute (qnbench walk-set) after the same marking.
#   A copy of one large file by qncmd's COPY is measured against
#   cp --reflink=auto followed by an fsync of the copy (sync FILE).
#   A directory of many entries of which few are visible (names that are not
#   DOS names) shows that memory follows the visible entries.
#   The name sort is timed against std::sort on shuffled names.
#
# The commands of a comparison run interleaved, round after round, after one
# warm-up round, so that the load of a shared machine falls on all of them
# alike; each round gives a ratio to the anchor, and the table shows the
# median ratio with its lowest and highest, the median wall time of the
# anchor, and the ratio of CPU time (user + system). Absolute times on a
# shared machine are noise; the ratios are the result.
#
# Settings (environment):
#   RUNS=5                 rounds per comparison
#   BIG_MIB=1024           MiB of large files per side, in files of BIG_FILE_MIB=64
#   SMALL_FILES=20000      small files per side
#   MIXED_CRC_FILES=1000   files per side of the mixed tree (a tenth of 2 MiB)
#   DIR_SIZES="10000 100000 1000000"   files per directory
#   MIXED="1000000 100000" entries of the mixed directory, and how many of
#                          them are visible
#   COPY_MIB=1024          MiB of the file copied
#   PARTS="crc dirs mixed sort copy"  what to run
#   BENCH_DIR=/tmp         where the trees are made (never the checkout)
#   BUILD_DIR=build-bench  a Release build of the programs and qnbench
# A quick run: RUNS=3 BIG_MIB=128 SMALL_FILES=2000 DIR_SIZES="1000 10000" scripts/bench.sh
#
# Needs cmake and a compiler (scripts/deps.sh installs them); it installs
# nothing itself. It times the rounds itself, also where hyperfine is
# installed: hyperfine runs each command's rounds back to back, which on a
# shared machine puts different loads on the two sides of a ratio.
set -euo pipefail
cd "$(dirname "$0")/.."
checkout=$PWD

RUNS=${RUNS:-5}
BIG_MIB=${BIG_MIB:-1024}
BIG_FILE_MIB=${BIG_FILE_MIB:-64}
SMALL_FILES=${SMALL_FILES:-20000}
MIXED_CRC_FILES=${MIXED_CRC_FILES:-1000}
DIR_SIZES=${DIR_SIZES:-"10000 100000 1000000"}
MIXED=${MIXED:-"1000000 100000"}
COPY_MIB=${COPY_MIB:-1024}
PARTS=${PARTS:-"crc dirs mixed sort copy"}

build=${BUILD_DIR:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target qncrc qnfildat qnmap qndel qnsa qndmak qncmd qnbench >/dev/null
bin=$(cd "$build/bin" && pwd)

work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/qnbench.XXXXXX")
case "$work/" in
  "$checkout"/*)
    rm -rf "$work"
    echo "bench: BENCH_DIR must lie outside the checkout" >&2
    exit 2
    ;;
esac
trap 'rm -rf "$work"' EXIT

have() { command -v "$1" >/dev/null 2>&1; }

# timed COMMAND...: "wall cpu" in seconds; the command's output is dropped
# and its exit status ignored (some runs end with a message on purpose).
timed() {
  local TIMEFORMAT='%3R %3U %3S' t
  t=$({ time "$@" >/dev/null 2>&1; } 2>&1 || true)
  awk '{ printf "%s %.3f\n", $1, $2 + $3 }' <<<"$t"
}

table_header() {
  echo
  echo "| $1 | anchor | ratio (median) | lowest-highest | wall s | anchor wall s | CPU ratio |"
  echo "|---|---|---|---|---|---|---|"
}

# compare ANCHOR-LABEL ANCHOR-COMMAND -- LABEL COMMAND [-- LABEL COMMAND]...
# Commands are strings run by bash -c, with the variables exported below.
# Each command's median wall time is also kept in $work/walls (label, time).
compare() {
  local anchor_label=$1 labels=() cmds=()
  shift
  cmds+=("$1")
  labels+=("$anchor_label")
  shift
  while [ $# -gt 0 ]; do
    [ "$1" = "--" ] && shift
    labels+=("$1")
    cmds+=("$2")
    shift 2
  done
  local log="$work/times" round i
  : >"$log"
  for i in "${!cmds[@]}"; do bash -c "${cmds[$i]}" >/dev/null 2>&1 || true; done  # warm-up
  for round in $(seq 1 "$RUNS"); do
    for i in "${!cmds[@]}"; do
      echo "$round $i $(timed bash -c "${cmds[$i]}")" >>"$log"
    done
  done
  for i in $(seq 1 $((${#cmds[@]} - 1))); do
    awk -v k="$i" -v label="${labels[$i]}" -v anchor="${labels[0]}" '
      function median(a, n,   i, j, t) {
        for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
        return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
      }
      $2 == 0 { aw[$1] = $3; ac[$1] = $4 }
      $2 == k { w[$1] = $3; c[$1] = $4 }
      END {
        n = 0
        for (r in w) {
          n++
          ratio[n] = aw[r] > 0 ? w[r] / aw[r] : 0
          cratio[n] = ac[r] > 0 ? c[r] / ac[r] : 0
          anchor_wall[n] = aw[r]
          own_wall[n] = w[r]
          if (n == 1 || ratio[n] < lo) lo = ratio[n]
          if (n == 1 || ratio[n] > hi) hi = ratio[n]
        }
        own = median(own_wall, n)
        printf "| %s | %s | %.2f | %.2f-%.2f | %.3f | %.3f | %.2f |\n", label, anchor, median(ratio, n), lo, hi,
               own, median(anchor_wall, n), median(cratio, n)
        printf "%s\t%.4f\n", label, own >> walls
        printf "%s\t%.4f\n", anchor, median(anchor_wall, n) >> walls
      }' walls="$work/walls" "$log"
  done
}

# peak_kib COMMAND...: the command's peak resident memory in KiB (the last
# line time writes: before it comes a line on a non-zero exit status).
peak_kib() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f '%M' -o "$work/peak" "$@" >/dev/null 2>&1 || true
    tail -n 1 "$work/peak"
  else
    echo 0
  fi
}

# dirs_tree DIR N [HIDDEN]: D:\A and D:\B of N empty files with equal dates
# (the date comparer copies nothing), HIDDEN more files in D:\A whose names
# are not DOS names, C:\ for the map, and the map of D:\A recorded. Sets d
# and env_d for the commands that compare runs.
dirs_tree() {
  d=$1
  mkdir -p "$d/C"
  "$bin/qnbench" make "$d/A" "$2" 0 0
  if [ "${3:-0}" -gt 0 ]; then "$bin/qnbench" make "$d/A" "$3" 0 0 "not a dos name "; fi
  "$bin/qnbench" make "$d/B" "$2" 0 0
  find "$d/A" "$d/B" -type f -exec touch -d '2001-02-03 04:05:06' {} +
  export d
  env_d="cd \"\$d/C\" && DOS_DRIVE_C=\"\$d/C\" DOS_DRIVE_D=\"\$d\""
  DOS_DRIVE_C="$d/C" DOS_DRIVE_D="$d" bash -c "cd \"$d/C\" && \"$bin/qnmap\" '/S:D:\\A\\*.*' '/D:C:\\MAP.DAT' /C" >/dev/null 2>&1 || true
}

# program_peak PROGRAM:ARGUMENTS FILES: "KiB bytes-per-file" of one run of
# the program on the tree in $d.
program_peak() {
  local name=${1%%:*} args kib
  read -r -a args <<<"${1#*:}"
  kib=$(cd "$d/C" && DOS_DRIVE_C="$d/C" DOS_DRIVE_D="$d" peak_kib "$bin/$name" "${args[@]}")
  echo "$kib $(awk -v k="$kib" -v f="$2" 'BEGIN { printf "%.0f", k * 1024 / f }')"
}

export bin work
echo "Benchmark: $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, RUNS=$RUNS"

# ---- qncrc against the read floor ---------------------------------------------

crc_tree() {  # crc_tree NAME FILES MIN MAX [PREFIX]
  mkdir -p "$work/$1"
  "$bin/qnbench" make "$work/$1/SRC" "$2" "$3" "$4" ${5:+"$5"}
  "$bin/qnbench" make "$work/$1/DST" "$2" "$3" "$4" ${5:+"$5"}  # the same seed: equal trees
}

crc_part() {  # crc_part NAME TITLE
  local tree="$work/$1" rsync_cmd=()
  export tree
  table_header "$2"
  for cores in 1 2; do
    local pin=""
    [ "$cores" = 1 ] && pin="taskset -c 0"
    local extra=(-- "cat, $cores core(s)" "$pin find \"\$tree/SRC\" \"\$tree/DST\" -type f -exec cat {} +")
    if have rsync; then
      extra+=(-- "rsync -rcn, $cores core(s)" "$pin rsync -rcn \"\$tree/SRC/\" \"\$tree/DST/\"")
    fi
    # With two cores the floor is two floors at once, one per tree: what the
    # two cores can read here.
    local floor="$pin \"\$bin/qnbench\" read \"\$tree/SRC\" \"\$tree/DST\""
    [ "$cores" = 2 ] && floor="\"\$bin/qnbench\" read \"\$tree/SRC\" & \"\$bin/qnbench\" read \"\$tree/DST\"; wait"
    compare "read floor" "$floor" \
      -- "qncrc, $cores core(s)" "cd \"\$tree\" && DOS_DRIVE_D=\"\$tree\" $pin \"\$bin/qncrc\" '/S:D:\\SRC' '/T:D:\\DST' /C" \
      "${extra[@]}"
  done
}

if [[ " $PARTS " == *" crc "* ]]; then
  echo "Making 2 x $BIG_MIB MiB of large files and 2 x $SMALL_FILES small files ..." >&2
  big_files=$((BIG_MIB / BIG_FILE_MIB))
  [ "$big_files" -lt 1 ] && big_files=1
  crc_tree big "$big_files" $((BIG_FILE_MIB << 20)) $((BIG_FILE_MIB << 20))
  crc_part big "qncrc, 2 x $big_files files of $BIG_FILE_MIB MiB"
  rm -rf "$work/big"
  crc_tree small "$SMALL_FILES" 4096 65536
  crc_part small "qncrc, 2 x $SMALL_FILES files of 4-64 KiB"
  rm -rf "$work/small"
  # The mixed tree: per side MIXED_CRC_FILES files, a tenth of them of 2 MiB,
  # the rest of 1-64 KiB.
  large=$((MIXED_CRC_FILES / 10))
  crc_tree mixed "$large" $((2 << 20)) $((2 << 20)) L
  crc_tree mixed $((MIXED_CRC_FILES - large)) 1024 65536
  crc_part mixed "qncrc, 2 x $MIXED_CRC_FILES files, $large of 2 MiB, the rest 1-64 KiB"
  rm -rf "$work/mixed"
fi

# ---- Directory programs against a readdir + stat walk ---------------------------

if [[ " $PARTS " == *" dirs "* ]]; then
  mem_lines=()
  : >"$work/walls"
  for n in $DIR_SIZES; do
    echo "Making 2 directories of $n empty files ..." >&2
    dirs_tree "$work/dirs$n" "$n"
    table_header "directories of $n files"
    compare "walk of both, $n" "\"\$bin/qnbench\" walk \"\$d/A\" \"\$d/B\"" \
      -- "qnfildat, 2 x $n" "$env_d \"\$bin/qnfildat\" '/S:D:\\A' '/T:D:\\B' /C"
    compare "walk, $n" "\"\$bin/qnbench\" walk \"\$d/A\"" \
      -- "qnmap record pass, $n" "$env_d \"\$bin/qnmap\" '/S:D:\\A\\*.*' '/D:C:\\MAP.DAT' /C" \
      -- "qnmap delete pass, $n" "$env_d \"\$bin/qnmap\" '/S:D:\\A\\*.*' '/D:C:\\MAP.DAT'" \
      -- "qndel (no match), $n" "$env_d \"\$bin/qndel\" 'D:\\A\\*.BAK'" \
      -- "qnsa (repeat run), $n" "$env_d \"\$bin/qnsa\" 'D:\\A\\*.*'" \
      -- "qndmak, $n" "$env_d \"\$bin/qndmak\" 'D:\\A\\*.*'"
    # A first run: each round marks every file archive again first (on
    # both sides), then clears the attributes.
    compare "archive, then walk writing attributes, $n" "\"\$bin/qnbench\" walk-archive \"\$d/A\" && \"\$bin/qnbench\" walk-set \"\$d/A\"" \
      -- "archive, then qnsa (first run), $n" "\"\$bin/qnbench\" walk-archive \"\$d/A\" && $env_d \"\$bin/qnsa\" 'D:\\A\\*.*'"
    for prog in "qnfildat:/S:D:\\A /T:D:\\B /C" "qnmap:/S:D:\\A\\*.* /D:C:\\MAP.DAT" "qnsa:D:\\A\\*.*" \
      "qndmak:D:\\A\\*.*"; do
      name=${prog%%:*}
      files=$n
      [ "$name" = qnfildat ] && files=$((2 * n))
      read -r kib per_file <<<"$(program_peak "$prog" "$files")"
      mem_lines+=("| $name | $n | $kib | $per_file |")
    done
    walk_kib=$(peak_kib "$bin/qnbench" walk "$d/A")
    mem_lines+=("| readdir + stat walk | $n | $walk_kib | - |")
    rm -rf "$d"
  done
  # Growth: each program's median wall time at one size over the one before.
  sizes=($DIR_SIZES)
  if [ ${#sizes[@]} -gt 1 ]; then
    echo
    echo "| growth of the wall time | $(for ((i = 1; i < ${#sizes[@]}; i++)); do printf '%s to %s | ' "${sizes[i - 1]}" "${sizes[i]}"; done)"
    echo "|---|$(for ((i = 1; i < ${#sizes[@]}; i++)); do printf -- '---|'; done)"
    awk -F'\t' -v sizes="$DIR_SIZES" '
      BEGIN { k = split(sizes, s, " ") }
      { label = $1; sub(/, [0-9]+$/, "", label); sub(/, 2 x [0-9]+$/, "", label)
        size = $1; sub(/.*[ ,]/, "", size); t[label, size] = $2; if (!(label in seen)) { seen[label] = 1; order[++m] = label } }
      END {
        for (j = 1; j <= m; j++) {
          line = "| " order[j] " |"
          for (i = 2; i <= k; i++) {
            a = t[order[j], s[i - 1]]; b = t[order[j], s[i]]
            line = line sprintf(" %s |", a > 0 ? sprintf("%.1f", b / a) : "-")
          }
          print line
        }
      }' "$work/walls"
  fi
  echo
  echo "| peak memory | files | KiB | bytes per file |"
  echo "|---|---|---|---|"
  printf '%s\n' "${mem_lines[@]}"
fi

# ---- A directory of many entries, few of them visible -----------------------------

if [[ " $PARTS " == *" mixed "* ]]; then
  read -r entries visible <<<"$MIXED"
  echo "Making a directory of $entries entries, $visible of them visible ..." >&2
  dirs_tree "$work/mixed" "$visible" $((entries - visible))
  table_header "a directory of $entries entries, $visible visible"
  compare "walk, $entries entries" "\"\$bin/qnbench\" walk \"\$d/A\"" \
    -- "qnfildat (A against B, $visible files)" "$env_d \"\$bin/qnfildat\" '/S:D:\\A' '/T:D:\\B' /C" \
    -- "qnmap delete pass" "$env_d \"\$bin/qnmap\" '/S:D:\\A\\*.*' '/D:C:\\MAP.DAT'" \
    -- "qndel (no match)" "$env_d \"\$bin/qndel\" 'D:\\A\\*.BAK'" \
    -- "qnsa" "$env_d \"\$bin/qnsa\" 'D:\\A\\*.*'" \
    -- "qndmak" "$env_d \"\$bin/qndmak\" 'D:\\A\\*.*'"
  echo
  echo "| peak memory, $entries entries, $visible visible | KiB | bytes per visible file |"
  echo "|---|---|---|"
  for prog in "qnfildat:/S:D:\\A /T:D:\\B /C" "qnmap:/S:D:\\A\\*.* /D:C:\\MAP.DAT" "qndel:D:\\A\\*.BAK" \
    "qnsa:D:\\A\\*.*" "qndmak:D:\\A\\*.*"; do
    name=${prog%%:*}
    files=$visible
    [ "$name" = qnfildat ] && files=$((2 * visible))
    read -r kib per_file <<<"$(program_peak "$prog" "$files")"
    echo "| $name | $kib | $per_file |"
  done
  rm -rf "$d"
fi

# ---- The name sort against std::sort ---------------------------------------------

if [[ " $PARTS " == *" sort "* ]]; then
  read -r ours std ratio lo hi <<<"$("$bin/qnbench" sort 1000000 "$RUNS")"
  echo
  echo "| name sort, 1,000,000 shuffled names | std::sort | ratio | name sort lowest-highest s |"
  echo "|---|---|---|---|"
  echo "| $ours s | $std s | $ratio | $lo-$hi |"
fi

# ---- A copy against cp -------------------------------------------------------------

if [[ " $PARTS " == *" copy "* ]]; then
  echo "Making a file of $COPY_MIB MiB ..." >&2
  mkdir -p "$work/copy/C" "$work/copy/OUT"
  head -c $((COPY_MIB << 20)) /dev/urandom >"$work/copy/BIG.DAT"
  d=$work/copy
  export d
  table_header "a copy of one file of $COPY_MIB MiB"
  compare "cp --reflink=auto + fsync" "cp --reflink=auto \"\$d/BIG.DAT\" \"\$d/OUT/CP.DAT\" && sync \"\$d/OUT/CP.DAT\"" \
    -- "qncmd COPY" "cd \"\$d/C\" && DOS_DRIVE_C=\"\$d/C\" DOS_DRIVE_D=\"\$d\" \"\$bin/qncmd\" /C COPY 'D:\\BIG.DAT' 'D:\\OUT\\QN.DAT'"
  rm -rf "$work/copy"
fi
