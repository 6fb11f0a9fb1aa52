#!/usr/bin/env bash
# Seeds the demo user's certificate stores and the demo token with digital IDs, so that the
# Digital IDs dialog has something to show: a CA in "ROOT", an ID only in "MY" (with its key,
# ready to transfer) and an ID on the demo token, registered in "MY" as the token module does.
# Usage: demo-digital-ids.sh KESTROVA-SIM TOKEN-SERIAL
set -euo pipefail
sim=$1
serial=$2
stores="$XDG_CONFIG_HOME/kestrova/certstores"
[ -d "$stores/MY" ] && exit 0
command -v openssl > /dev/null || exit 0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p -m 0700 "$XDG_CONFIG_HOME/kestrova" "$stores" "$stores/keys"
mkdir -p -m 0700 "$stores/MY" "$stores/CA" "$stores/ROOT"

hex() { od -An -v -tx1 | tr -d ' \n' | tr 'a-f' 'A-F'; }

# store NAME DER-FILE ORDER [FRIENDLY-NAME [KEY-PROVIDER-INFO]]
store() {
  local sha1 props
  sha1=$(openssl x509 -inform DER -in "$2" -noout -fingerprint -sha1 | sed 's/.*=//; s/://g')
  props="order=$3"$'\n'
  [ -n "${4:-}" ] && props+="11=$(printf '%s' "$4" | hex)"$'\n'
  [ -n "${5:-}" ] && props+="2=$(printf '%s' "$5" | hex)"$'\n'
  printf '%s' "$props" > "$stores/$1/$sha1.props"
  cp "$2" "$stores/$1/$sha1.der"
  chmod 0600 "$stores/$1/$sha1.props" "$stores/$1/$sha1.der"
}

# issue NAME DAYS ISSUER|-
issue() {
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/$1.key" 2> /dev/null
  local ca=()
  [ "$3" != - ] && ca=(-CA "$work/$3.pem" -CAkey "$work/$3.key")
  openssl req -x509 -new -config /dev/null -days "$2" -key "$work/$1.key" -subj "/O=Kestrova demo/CN=$1" \
    "${ca[@]}" -out "$work/$1.pem" 2> /dev/null
  openssl x509 -in "$work/$1.pem" -outform DER -out "$work/$1.der"
}

issue "Demo Root CA" 3650 -
issue "Demo User" 365 "Demo Root CA"
issue "Demo Token User" 20 "Demo Root CA"
store ROOT "$work/Demo Root CA.der" 1
openssl pkcs8 -topk8 -nocrypt -in "$work/Demo User.key" -outform DER -out "$stores/keys/demo-user.p8"
chmod 0600 "$stores/keys/demo-user.p8"
store MY "$work/Demo User.der" 1 "Demo user's ID" $'demo-user\nKestrova Software Key Provider\n1\n1\n'
"$sim" add-object "$serial" --class certificate --file "$work/Demo Token User.der" --label "Demo token ID" \
  --id 01 > /dev/null
store MY "$work/Demo Token User.der" 2 "Demo token ID" \
  "$(printf '%s' "$serial" | hex)-01"$'\nKestrova Token Provider\n1\n0\n'
