#!/bin/sh
# liblobFetch.so exports lobFetchColumn alone and takes the client from
# whatever libsqlwntm.so the loader finds, having no search path of its own.
set -u
lib=$1
status=0
exports=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVWu]$/ {print $3}' | sort)
[ "$exports" = "lobFetchColumn" ] || { echo "FAIL: exports are: $exports"; status=1; }
readelf -d "$lib" | grep -q 'NEEDED.*\[libsqlwntm\.so\]' || { echo "FAIL: no DT_NEEDED libsqlwntm.so"; status=1; }
if readelf -d "$lib" | grep -qE 'RPATH|RUNPATH'; then echo "FAIL: has a search path"; status=1; fi
[ $status -eq 0 ] && echo "$lib: exports and dependencies as expected"
exit $status
