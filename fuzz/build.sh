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
export here root out san
[ -f "$out/obj/coverage_shim.o" ] ||
    g++ -std=c++23 -O1 -g $san -c "$here/coverage_shim.cpp" -o "$out/obj/coverage_shim.o"

obj_of() { echo "$out/obj/$(echo "${1#$root/}" | tr / _ | sed 's/\.cpp$/.o/')"; }

# The targets to build: "name|sources|libraries" a line, sources resolved.
plan="$out/plan"
: >"$plan"
grep -v '^#' "$here/targets.txt" | grep -v '^[[:space:]]*$' | while IFS='|' read -r name folders libs; do
    name=$(echo "$name" | tr -d ' ')
    if [ $# -gt 0 ] && ! echo " $* " | grep -q " $name "; then continue; fi
    srcs="$here/$name.cpp"
    for f in $folders; do srcs="$srcs $(find "$root/src/$f" -name '*.cpp' | sort | tr '\n' ' ')"; done
    echo "$name|$srcs|$libs" >>"$plan"
done

# Every source once, in parallel; a source is rebuilt when it or any header
# changed since its object was made. Flags of all the targets' libraries are
# given to every compile (they only add include folders).
pkgs=""
for l in $(cut -d'|' -f3 "$plan"); do case "$l" in -*) ;; *) pkgs="$pkgs $l" ;; esac; done
cflags=""
[ -z "$pkgs" ] || cflags=$(pkg-config --cflags $pkgs)
export cflags
# The headers: those of src/ and those of tests/ that a target includes.
newest_header=$({
    find "$root/src" -name '*.hpp'
    grep -ho '"\.\./tests/[^"]*\.hpp"' "$here"/*.cpp | tr -d '"' | sed "s|^\.\./|$root/|"
} | sort -u | xargs stat -c '%Y' | sort -n | tail -n 1)
export newest_header
cut -d'|' -f2 "$plan" | tr ' ' '\n' | grep -v '^$' | sort -u |
    xargs -P "$(nproc)" -I{} sh -c '
        src={}
        obj="$out/obj/$(echo "${src#$root/}" | tr / _ | sed "s/\.cpp\$/.o/")"
        if [ -f "$obj" ] && [ ! "$src" -nt "$obj" ] &&
           [ "$(stat -c %Y "$obj")" -ge "${newest_header%.*}" ]; then exit 0; fi
        g++ -std=c++23 -O1 -g $san -fsanitize-coverage=trace-pc,trace-cmp -DPCRE2_CODE_UNIT_WIDTH=8 -DQUORVEL_VERSION=\"fuzz\" \
            -I"$root/src" $cflags -c "$src" -o "$obj.tmp" &&
        objcopy --redefine-sym __sanitizer_cov_trace_pc=ydoc_fuzz_trace_pc "$obj.tmp" &&
        mv "$obj.tmp" "$obj"'

while IFS='|' read -r name srcs libs; do
    objs=""
    for s in $srcs; do objs="$objs $(obj_of "$s")"; done
    pk=""; flags=""
    for l in $libs; do case "$l" in -*) flags="$flags $l" ;; *) pk="$pk $l" ;; esac; done
    [ -z "$pk" ] || flags="$flags $(pkg-config --libs $pk)"
    g++ $san $objs "$out/obj/coverage_shim.o" "$fuzzer" $flags -lpthread -o "$out/$name"
    echo "built $out/$name"
done <"$plan"
