#!/bin/sh
# Builds the libFuzzer targets listed in fuzz/targets.txt into fuzz/out/
# (or only those named as arguments). Run one with, e.g.:
#   fuzz/out/ydoc_update_fuzz fuzz/corpus/ydoc_update_fuzz -max_total_time=600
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
[ -f "$out/obj/coverage_shim.o" ] ||
    g++ -std=c++23 -O1 -g $san -c "$here/coverage_shim.cpp" -o "$out/obj/coverage_shim.o"

# Compiles one source once per change; objects are shared between targets.
compile() {
    src=$1
    obj="$out/obj/$(echo "${src#$root/}" | tr / _ | sed 's/\.cpp$/.o/')"
    if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ] || [ -n "$(find "$root/src" -name '*.hpp' -newer "$obj" | head -n 1)" ]; then
        g++ -std=c++23 -O1 -g $san -fsanitize-coverage=trace-pc,trace-cmp -DPCRE2_CODE_UNIT_WIDTH=8 \
            -I"$root/src" $cflags -c "$src" -o "$obj"
        objcopy --redefine-sym __sanitizer_cov_trace_pc=ydoc_fuzz_trace_pc "$obj"
    fi
    objs="$objs $obj"
}

grep -v '^#' "$here/targets.txt" | grep -v '^[[:space:]]*$' | while IFS='|' read -r name folders libs; do
    name=$(echo "$name" | tr -d ' ')
    if [ $# -gt 0 ] && ! echo " $* " | grep -q " $name "; then continue; fi
    pkgs=""; flags=""
    for l in $libs; do
        case "$l" in -*) flags="$flags $l" ;; *) pkgs="$pkgs $l" ;; esac
    done
    cflags=""; ldflags="$flags"
    if [ -n "$pkgs" ]; then
        cflags=$(pkg-config --cflags $pkgs)
        ldflags="$ldflags $(pkg-config --libs $pkgs)"
    fi
    objs=""
    compile "$here/$name.cpp"
    for f in $folders; do
        for src in $(find "$root/src/$f" -name '*.cpp' | sort); do compile "$src"; done
    done
    g++ $san $objs "$out/obj/coverage_shim.o" "$fuzzer" $ldflags -lpthread -o "$out/$name"
    echo "built $out/$name"
done
