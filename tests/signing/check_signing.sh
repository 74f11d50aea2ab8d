#!/bin/sh
# A Windows build signed with -DLOBFETCH_SIGN_PKCS12 by a throw-away
# certificate authority's code-signing certificate: lobFetch.dll and
# lobfetch.exe carry SHA-256 signatures in the name of lobFetch that verify
# against the authority; the password, given only in LOBFETCH_SIGN_PASSWORD,
# is in no file of the build tree or its logs, and no temporary file
# outlives the build; without their signatures the files are the unsigned
# build's bytes; the zip holds the signed files, the manual, README.txt and
# a SHA256SUMS that names every other file and that sha256sum -c accepts;
# and a timestamp server that fails (failing_tsa.py) fails the build.
# Builds a copy of the sources in SCRATCH_DIR, as check_reproducible.sh does.
#   check_signing.sh SOURCE_DIR BUILD_DIR TOOLCHAIN BUILD_TYPE SCRATCH_DIR
set -eu
source_dir=$1 build=$2 toolchain=$3 build_type=$4 scratch=$5
rm -rf "$scratch"
mkdir -p "$scratch/src" "$scratch/keys" "$scratch/tmp" "$scratch/unsigned" "$scratch/unpacked"
keys=$scratch/keys

status=0
fail() {
  echo "FAIL: $*"
  status=1
}

# The authority, and the certificate it issues for signing code, whose key
# and chain go into a PKCS#12 under the password; openssl takes it from the
# environment, not from its command line.
LOBFETCH_SIGN_PASSWORD=pw-$(openssl rand -hex 16)
export LOBFETCH_SIGN_PASSWORD
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=lobFetch test authority" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign \
  -keyout "$keys/ca.key" -out "$keys/ca.pem" 2>"$keys/openssl.log"
openssl req -newkey rsa:2048 -nodes -subj "/CN=lobFetch test signer" \
  -keyout "$keys/signer.key" -out "$keys/signer.csr" 2>>"$keys/openssl.log"
printf '%s\n' basicConstraints=CA:FALSE keyUsage=critical,digitalSignature \
  extendedKeyUsage=codeSigning >"$keys/signer.ext"
openssl x509 -req -days 2 -in "$keys/signer.csr" -CA "$keys/ca.pem" -CAkey "$keys/ca.key" \
  -CAcreateserial -extfile "$keys/signer.ext" -out "$keys/signer.pem" 2>>"$keys/openssl.log"
openssl pkcs12 -export -inkey "$keys/signer.key" -in "$keys/signer.pem" -certfile "$keys/ca.pem" \
  -passout env:LOBFETCH_SIGN_PASSWORD -out "$keys/signer.p12"

# The signed build, with a temporary folder of its own to find leftovers in.
(cd "$source_dir" && tar --exclude=./build --exclude=./.git -cf - .) | tar -C "$scratch/src" -xf -
toolchain_copy=$scratch/src/${toolchain#"$source_dir"/}
[ -f "$toolchain_copy" ] || toolchain_copy=$toolchain
cmake -S "$scratch/src" -B "$scratch/build" --toolchain "$toolchain_copy" \
  -DCMAKE_BUILD_TYPE="$build_type" -DLOBFETCH_TESTS=OFF \
  -DLOBFETCH_SIGN_PKCS12="$keys/signer.p12" >"$scratch/configure.log"
TMPDIR=$scratch/tmp cmake --build "$scratch/build" --target lobFetch lobfetch_tool \
  >"$scratch/build.log"
(cd "$scratch/build" && cpack -B "$scratch/package" >"$scratch/package.log")

[ -z "$(ls -A "$scratch/tmp")" ] || fail "the build left temporary files: $(ls -A "$scratch/tmp")"

# The bytes beneath the signatures are those of the build these tests run
# in, itself without its signatures when it is signed too.
outer_signed=
grep -q '^LOBFETCH_SIGN_PKCS12:[A-Z]*=.' "$build/CMakeCache.txt" && outer_signed=yes
for file in lobFetch.dll lobfetch.exe; do
  signed=$scratch/build/bin/$file
  if osslsigncode verify -CAfile "$keys/ca.pem" -in "$signed" >"$scratch/verify-$file.log" 2>&1; then
    grep -q "^Message digest algorithm *: SHA256" "$scratch/verify-$file.log" ||
      fail "$file: the digest is not SHA-256"
    grep -q "Text description: lobFetch$" "$scratch/verify-$file.log" ||
      fail "$file: the signature does not name lobFetch"
    echo "verified: $file"
  else
    fail "$file: no signature that verifies ($scratch/verify-$file.log)"
  fi
  unsigned=$build/bin/$file
  if [ -n "$outer_signed" ]; then
    osslsigncode remove-signature -in "$unsigned" -out "$scratch/unsigned/outer-$file" >/dev/null
    unsigned=$scratch/unsigned/outer-$file
  fi
  if ! osslsigncode remove-signature -in "$signed" -out "$scratch/unsigned/$file" >/dev/null; then
    fail "$file: osslsigncode cannot remove its signature"
  elif cmp -s "$unsigned" "$scratch/unsigned/$file"; then
    echo "the unsigned bytes beneath: $file"
  else
    fail "$file without its signature differs from $unsigned"
  fi
done

# The zip: one folder with the signed files, the manual and SHA256SUMS.
for zip in "$scratch"/package/*.zip; do
  (cd "$scratch/unpacked" && cmake -E tar xf "$zip")
done
set -- "$scratch"/unpacked/*
if [ $# -ne 1 ] || [ ! -d "$1" ]; then
  fail "the package holds $*, not one folder"
  exit 1
fi
root=$1
for file in lobFetch.dll lobfetch.exe; do
  cmp -s "$scratch/build/bin/$file" "$root/bin/$file" || fail "the zip's bin/$file is not the signed one"
done
# The manual as the build ships it, its links made to hold in the zip.
for doc in $(cd "$source_dir" && ls README.md docs/*.md); do
  cmp -s "$scratch/build/manual/$doc" "$root/$doc" || fail "the zip's $doc is not the build's manual"
done
[ -f "$root/README.txt" ] || fail "the zip holds no README.txt"
if (cd "$root" && sha256sum --check --strict --quiet SHA256SUMS); then
  echo "sha256sum --check SHA256SUMS: every file as listed"
else
  fail "sha256sum --check SHA256SUMS"
fi
cut -c67- "$root/SHA256SUMS" | sort >"$scratch/sums.listed"
(cd "$root" && find . -type f ! -path ./SHA256SUMS | sed 's|^\./||' | sort) >"$scratch/sums.present"
cmp -s "$scratch/sums.listed" "$scratch/sums.present" ||
  fail "SHA256SUMS does not name every other file: $(diff "$scratch/sums.listed" "$scratch/sums.present" | tr '\n' ' ')"

# A timestamp server that fails: the build asks it and fails, and fails
# again when run again, leaving no unsigned DLL that passes as built and no
# temporary file.
python3 "$(dirname "$0")/failing_tsa.py" "$scratch/tsa.port" "$scratch/tsa.log" &
tsa=$!
trap 'kill $tsa 2>/dev/null || true' EXIT
tries=0
while [ ! -f "$scratch/tsa.port" ] && [ $tries -lt 100 ]; do
  sleep 0.1
  tries=$((tries + 1))
done
cmake -S "$scratch/src" -B "$scratch/build" \
  -DLOBFETCH_SIGN_TIMESTAMP_URL="http://127.0.0.1:$(cat "$scratch/tsa.port")/tsa" \
  >>"$scratch/configure.log"
touch "$scratch/src/src/lobFetch.cpp"
for run in first second; do
  if TMPDIR=$scratch/tmp cmake --build "$scratch/build" --target lobFetch \
       >"$scratch/timestamp-$run.log" 2>&1; then
    fail "the $run build with a failing timestamp server succeeded"
  fi
done
[ "$(grep -cx "/tsa application/timestamp-query" "$scratch/tsa.log")" = 2 ] ||
  fail "the timestamp server was not asked once a build ($scratch/timestamp-first.log)"
[ -z "$(ls -A "$scratch/tmp")" ] || fail "the failed signing left temporary files"
echo "a failing timestamp server: each build fails"

found=$(grep -rlF -e "$LOBFETCH_SIGN_PASSWORD" "$scratch/build" "$scratch"/*.log || true)
[ -z "$found" ] || fail "the password is in $found"
exit $status
