#!/usr/bin/env bash
# Builds the layering probes: the allowed one must compile, the others must fail
# because the header they name is not found.
#   layering.sh <cmake> <build-dir>
set -u
cmake=$1 build=$2
status=0
expect() {  # expect <probe> <ok|missing> <header>
    local out
    out=$("$cmake" --build "$build" --target "layering_probe_$1" 2>&1)
    local rc=$?
    if [ "$2" = ok ]; then
        if [ $rc -ne 0 ]; then echo "FAIL: probe $1 should compile:"; echo "$out"; status=1; fi
    elif [ $rc -eq 0 ]; then
        echo "FAIL: probe $1 compiled, but it includes $3, which it must not see"; status=1
    elif ! grep -q "$3: No such file or directory" <<<"$out"; then
        echo "FAIL: probe $1 failed for another reason:"; echo "$out"; status=1
    else
        echo "ok: probe $1 cannot see $3"
    fi
}
expect allowed ok ""
expect upward missing engine/core/nodes/CCNode.h
expect private missing engine/core/textures/CCTexturePVR.h
expect online missing framework/V15Util.h
expect game missing online/ui/FBLikeDialog.h
exit $status
