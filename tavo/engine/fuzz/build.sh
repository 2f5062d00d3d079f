#!/bin/sh
# Builds the fuzz targets with clang's libFuzzer and AddressSanitizer into $1 (default
# /tmp/tavo-fuzz). Run e.g.: /tmp/tavo-fuzz/fuzz_dbf -max_total_time=300 corpus_dbf/
set -e
root=$(cd "$(dirname "$0")/../../.." && pwd)
out=${1:-/tmp/tavo-fuzz}
mkdir -p "$out/obj"
flags="-std=c++20 -g -O1 -fsanitize=address,undefined -fno-sanitize-recover=undefined -I$root"
objs=""
for f in "$root"/platform/*.cpp "$root"/platform/backend/*.cpp "$root"/tavo/engine/*.cpp; do
  case "$f" in *_test.cpp) continue ;; */ndx*.cpp|*/sort.cpp) continue ;; esac  # the index module is not part of these targets
  o="$out/obj/$(echo "$f" | sed "s|$root/||; s|/|_|g").o"
  # clang 14 crashes on some of the compile-time CP866 literals; those few files are built
  # by g++ without instrumentation (the fuzzed code itself is instrumented).
  clang++ $flags -fsanitize=fuzzer-no-link -c "$f" -o "$o" 2>/dev/null ||
    g++ -std=c++20 -g -O1 -I"$root" -c "$f" -o "$o"
  objs="$objs $o"
done
for t in fuzz_dbf fuzz_expr; do
  clang++ $flags -fsanitize=fuzzer "$root/tavo/engine/fuzz/$t.cpp" $objs -lncursesw -o "$out/$t"
done
