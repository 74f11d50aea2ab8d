#!/bin/sh
# Signs a PE file in place with osslsigncode: Authenticode over SHA-256 in
# the name of lobFetch, with the key and timestamp server that the options
# name (-pkcs12 FILE, -ts URL, or a PKCS#11 token's -pkcs11engine,
# -pkcs11module, -key and -certs). The password or PIN comes from
# LOBFETCH_SIGN_PASSWORD and reaches osslsigncode in a file that only the
# user can read, so that no command line shows it. The file stays as it was
# when it cannot be signed; the build step fails, and so runs again.
#   LOBFETCH_SIGN_PASSWORD=... sign.sh OSSLSIGNCODE FILE OPTION...
set -eu
osslsigncode=$1 file=$2
shift 2
if [ -z "${LOBFETCH_SIGN_PASSWORD+set}" ]; then
  echo "sign.sh: set LOBFETCH_SIGN_PASSWORD to the password of the key that signs $file" >&2
  exit 1
fi

# A folder of the user's alone (mktemp -d makes it 0700) for the password
# and the signed copy, which osslsigncode will not write over an existing file.
private=$(mktemp -d)
trap 'rm -rf "$private"' EXIT
trap 'exit 1' HUP INT TERM
# An empty password is none: osslsigncode reads no empty file.
if [ -n "$LOBFETCH_SIGN_PASSWORD" ]; then
  # printf is built in: the password is on no command line.
  printf '%s' "$LOBFETCH_SIGN_PASSWORD" >"$private/password"
  set -- -readpass "$private/password" "$@"
fi
if ! "$osslsigncode" sign -h sha256 -n lobFetch "$@" \
       -in "$file" -out "$private/signed" >"$private/log" 2>&1; then
  cat "$private/log" >&2
  exit 1
fi
# Written back over the file, which keeps the linker's mode.
cat "$private/signed" >"$file"
