#!/bin/sh
# The C++ compiler of the fuzz build: Debian's clang++. Clang 14 crashes on the compile-time
# CP866 literals of a few files; such a file is compiled by g++ instead, without the
# sanitizers and the fuzzer's instrumentation (none of them is a reader the targets fuzz).
# Links and everything else go to clang++ alone.
compiling=no
for a in "$@"; do [ "$a" = "-c" ] && compiling=yes; done
[ "$compiling" = yes ] || exec clang++ "$@"
clang++ "$@" 2>/dev/null && exit 0
args=""
for a in "$@"; do
  case "$a" in -fsanitize*|-fno-sanitize*) ;; *) args="$args '$(printf %s "$a" | sed "s/'/'\\\\''/g")'" ;; esac
done
eval "exec g++ $args"
