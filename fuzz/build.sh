#!/bin/sh
# Builds the libFuzzer targets into fuzz/out/. Run one with, e.g.:
#   fuzz/out/ydoc_update_fuzz fuzz/corpus/ydoc_update -max_total_time=600
#
# The library needs C++23 (std::expected), which clang 14 cannot compile with
# this libstdc++, so the code is built by g++ with ASan/UBSan and trace-pc
# coverage, and linked with clang's libFuzzer runtime through a small shim
# (coverage_shim.cpp) that turns trace-pc calls into 8-bit counters.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out="$here/out"
mkdir -p "$out/obj"
fuzzer=$(ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a | tail -n 1)
san="-fsanitize=address,undefined -fno-sanitize-recover=undefined"
g++ -std=c++23 -O1 -g $san -c "$here/coverage_shim.cpp" -o "$out/obj/coverage_shim.o"
objs=""
for src in "$here/ydoc_update_fuzz.cpp" "$root"/src/ydoc/*.cpp; do
    obj="$out/obj/$(basename "$src" .cpp).o"
    g++ -std=c++23 -O1 -g $san -fsanitize-coverage=trace-pc,trace-cmp -I"$root/src" -c "$src" -o "$obj"
    objcopy --redefine-sym __sanitizer_cov_trace_pc=ydoc_fuzz_trace_pc "$obj"
    objs="$objs $obj"
done
g++ $san $objs "$out/obj/coverage_shim.o" "$fuzzer" -lpthread -o "$out/ydoc_update_fuzz"
echo "built $out/ydoc_update_fuzz"
