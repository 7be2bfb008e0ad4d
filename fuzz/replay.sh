#!/bin/sh
# Builds every fuzz target under ASan/UBSan and runs it once over its corpus
# and its regression inputs (no fuzzing), so a crash found once stays fixed.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
sh "$here/build.sh" "$@"
status=0
for bin in "$here"/out/*_fuzz; do
    name=$(basename "$bin")
    if [ $# -gt 0 ] && ! echo " $* " | grep -q " $name "; then continue; fi
    files=$(find "$here/corpus/$name" "$here/regressions/$name" -type f 2>/dev/null | sort)
    [ -n "$files" ] || continue
    count=$(echo "$files" | wc -l)
    if echo "$files" | xargs "$bin" -rss_limit_mb=4096 >"$here/out/$name.log" 2>&1; then
        echo "fuzz replay: $name: $count inputs ok"
    else
        echo "fuzz replay: $name FAILED (see fuzz/out/$name.log)"; tail -n 30 "$here/out/$name.log"; status=1
    fi
done
exit $status
