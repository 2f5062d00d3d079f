#!/bin/sh
# Builds the engine's libFuzzer targets with Debian's clang (package `clang`) and
# AddressSanitizer + UndefinedBehaviorSanitizer into $1 (default: build-fuzz in the repository):
#   fuzz_dbf   any bytes as a table: opened, scanned both ways, read, written, packed
#   fuzz_expr  any text as an expression: compiled against a small table and evaluated
#   ndx_fuzz   any bytes as an index: walked, searched, keys added and removed, records
#              written through it, rebuilt
#   memo_fuzz  any bytes as a memo file: read and written with a block size the input chooses
# Run one, e.g.:  build-fuzz/ndx_fuzz -max_total_time=300 NEW_DIR tavo/engine/fuzz/corpus/ndx
# (new inputs go to the first directory; the kept corpus is only read). With N as $2 each
# target is also run for that many seconds as a smoke test (what .ci/run does).
set -e
root=$(cd "$(dirname "$0")/../../.." && pwd)
out=${1:-$root/build-fuzz}
smoke=${2:-0}
mkdir -p "$out/obj"
flags="-std=c++20 -g -O1 -fsanitize=address,undefined -fno-sanitize-recover=undefined -I$root"

# One object per source of the platform and the engine. The objects get the fuzzer's coverage instrumentation. Clang 14 crashes on the
# compile-time CP866 literals of a few files; those are built by g++ without instrumentation
# (none of them is a file reader the targets fuzz).
obj_of() { echo "$out/obj/$(echo "$1" | sed "s|$root/||; s|/|_|g").o"; }
sources=$(ls "$root"/platform/*.cpp "$root"/platform/backend/*.cpp "$root"/tavo/engine/*.cpp \
             | grep -v '_test\.cpp$')
export FLAGS="$flags" ROOT="$root"
for f in $sources; do echo "$f" "$(obj_of "$f")"; done | xargs -n2 -P6 sh -c '
  clang++ $FLAGS -fsanitize=fuzzer-no-link -c "$1" -o "$2" 2>/dev/null ||
    g++ -std=c++20 -g -O1 -I"$ROOT" -c "$1" -o "$2"' sh
objs=$(for f in $sources; do obj_of "$f"; done)

for t in fuzz_dbf fuzz_expr ndx_fuzz memo_fuzz; do
  clang++ $flags -fsanitize=fuzzer "$root/tavo/engine/fuzz/$t.cpp" $objs -lncursesw -o "$out/$t"
done

if [ "$smoke" -gt 0 ]; then
  # The targets sync what they write (pack, rebuilds): on a memory file system they run ten
  # times faster.
  [ -z "${TMPDIR:-}" ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm
  for t in fuzz_dbf fuzz_expr ndx_fuzz memo_fuzz; do
    case $t in ndx_fuzz) seeds=$root/tavo/engine/fuzz/corpus/ndx ;;
               memo_fuzz) seeds=$root/tavo/engine/fuzz/corpus/memo ;;
               *) seeds= ;; esac
    work=$(mktemp -d)
    "$out/$t" -max_total_time="$smoke" -print_final_stats=1 "$work" $seeds 2>"$out/$t.log" ||
      { tail -40 "$out/$t.log"; rm -rf "$work"; exit 1; }
    grep -E "^stat::number_of_executed_units|^#[0-9]+.*DONE" "$out/$t.log" | tail -1 | sed "s|^|$t: |"
    rm -rf "$work"
  done
fi
