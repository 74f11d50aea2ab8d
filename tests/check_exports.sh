#!/bin/sh
# liblobFetch.so exports lobFetchColumn alone, needs nothing but the client
# and libc, and takes the client from whatever libsqlwntm.so the loader
# finds, having no search path of its own.
set -u
lib=$1
status=0
exports=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVWu]$/ {print $3}' | sort)
[ "$exports" = "lobFetchColumn" ] || { echo "FAIL: exports are: $exports"; status=1; }
needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
[ "$needed" = "libc.so.6 libsqlwntm.so " ] || { echo "FAIL: needs: $needed"; status=1; }
if readelf -d "$lib" | grep -qE 'RPATH|RUNPATH'; then echo "FAIL: has a search path"; status=1; fi
[ $status -eq 0 ] && echo "$lib: exports and dependencies as expected"
exit $status
