#!/usr/bin/env bash
# Signs a Windows program with osslsigncode (Authenticode, SHA-256), in place,
# when the environment names a certificate:
#   SIGN_PFX        the certificate and its key, a PKCS#12 (.pfx) file
#   SIGN_PASS_FILE  a file holding the .pfx file's password
#   SIGN_TIMESTAMP_URL  optional: an RFC 3161 time-stamp server, so that the
#                   signature outlives the certificate (none by default: the
#                   build talks to no server unless told to)
# Neither is ever kept in the tree or the build folder.
#
#   sign.sh --check   says whether the build is signed; fails when only one
#                     of the two is given or they cannot be read
#   sign.sh FILE      signs FILE (nothing without SIGN_PFX)
set -euo pipefail
pfx="${SIGN_PFX:-}"
pass="${SIGN_PASS_FILE:-}"

Configured() {
  if [ -z "$pfx" ] && [ -z "$pass" ]; then
    return 1
  fi
  if [ -z "$pfx" ] || [ -z "$pass" ]; then
    echo "sign: SIGN_PFX and SIGN_PASS_FILE go together (the certificate and the file with its password)" >&2
    exit 2
  fi
  for f in "$pfx" "$pass"; do
    [ -r "$f" ] || { echo "sign: cannot read $f" >&2; exit 2; }
  done
  command -v osslsigncode > /dev/null || { echo "sign: osslsigncode is missing (make deps-windows)" >&2; exit 2; }
  return 0
}

if [ "${1:-}" = "--check" ]; then
  if Configured; then
    echo "Windows packages: signing with $pfx"
  else
    echo "Windows packages: NOT SIGNED (no SIGN_PFX and SIGN_PASS_FILE given); Windows will name no publisher"
  fi
  exit 0
fi
[ $# -eq 1 ] || { echo "usage: $0 --check | FILE" >&2; exit 2; }
Configured || exit 0
file="$1"
ts=()
[ -n "${SIGN_TIMESTAMP_URL:-}" ] && ts=(-ts "$SIGN_TIMESTAMP_URL")
out="$(mktemp -u "$file.signing.XXXXXX")"  # osslsigncode writes only a new file
trap 'rm -f "$out"' EXIT
osslsigncode sign -pkcs12 "$pfx" -readpass "$pass" -h sha256 \
  -n "NXR300 Config" -i "https://velta.example/nxr300-config/" "${ts[@]}" \
  -in "$file" -out "$out" > "$out.log" 2>&1 || { cat "$out.log" >&2; rm -f "$out.log"; exit 1; }
rm -f "$out.log"
# The signed copy takes the original's place (and its mode).
chmod --reference="$file" "$out"
mv -f "$out" "$file"
trap - EXIT
echo "sign: signed $(basename "$file")"
