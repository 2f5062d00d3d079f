#!/bin/sh
# Builds the engine's libFuzzer targets with Debian's clang (package `clang`) and
# AddressSanitizer + UndefinedBehaviorSanitizer into $1/fuzz ($1 default: build-fuzz in the
# repository):
#   fuzz_dbf   any bytes as a table: opened, scanned both ways, read, written, packed
#   fuzz_expr  any text as an expression: compiled against a small table and evaluated, and
#              where it is taken as a record test, tested on the record: the two must agree
#   ndx_fuzz   any bytes as an index: walked, searched, keys added and removed, records
#              written through it, rebuilt
#   memo_fuzz  any bytes as a memo file: read and written with a block size the input chooses
# Run one, e.g.:  build-fuzz/fuzz/ndx_fuzz -max_total_time=300 NEW_DIR tavo/engine/fuzz/corpus/ndx
# (new inputs go to the first directory; the kept corpus is only read). With N as $2 each
# target is also run for that many seconds as a smoke test (what .ci/run does).
set -e
root=$(cd "$(dirname "$0")/../../.." && pwd)
out=${1:-$root/build-fuzz}
smoke=${2:-0}
targets="fuzz_dbf fuzz_expr ndx_fuzz memo_fuzz"
# A Debug build (AddressSanitizer + UndefinedBehaviorSanitizer) of the engine and the platform
# with the fuzzer's coverage instrumentation; only the targets and what they link are built.
cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=Debug -DTAVO_FUZZ=ON \
  -DCMAKE_CXX_COMPILER="$root/tavo/engine/fuzz/clangxx.sh" >/dev/null
cmake --build "$out" -j6 --target $targets >/dev/null

if [ "$smoke" -gt 0 ]; then
  # The targets sync what they write (pack, rebuilds): on a memory file system they run ten
  # times faster.
  [ -z "${TMPDIR:-}" ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm
  for t in $targets; do
    case $t in ndx_fuzz) seeds=$root/tavo/engine/fuzz/corpus/ndx ;;
               memo_fuzz) seeds=$root/tavo/engine/fuzz/corpus/memo ;;
               fuzz_expr) seeds=$root/tavo/engine/fuzz/corpus/expr ;;
               *) seeds= ;; esac
    work=$(mktemp -d)
    "$out/fuzz/$t" -max_total_time="$smoke" -print_final_stats=1 "$work" $seeds 2>"$out/$t.log" ||
      { tail -40 "$out/$t.log"; rm -rf "$work"; exit 1; }
    grep -E "^stat::number_of_executed_units|^#[0-9]+.*DONE" "$out/$t.log" | tail -1 | sed "s|^|$t: |"
    rm -rf "$work"
  done
fi
