#!/usr/bin/env bash
# Makes a local certificate authority and a server certificate for development and tests:
#   tools/dev-cert.sh DIR
# DIR/ca.pem       the CA certificate, to be trusted by clients (the wallet's CA file setting,
#                  curl --cacert)
# DIR/server.pem   the server certificate for localhost and 127.0.0.1 (and ::1)
# DIR/server.key   its private key (0600)
# The CA's own key is deleted once the server certificate is signed: it can sign nothing else.
set -euo pipefail
dir=${1:?usage: tools/dev-cert.sh DIR}
mkdir -p "$dir"
cd "$dir"
umask 077
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout "$work/ca.key" -out ca.pem -days 3650 -subj "/CN=Tovrin development CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout server.key -out "$work/server.csr" -subj "/CN=localhost" 2>/dev/null
printf '%s\n' "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1" "basicConstraints=CA:FALSE" \
  "keyUsage=critical,digitalSignature" "extendedKeyUsage=serverAuth" > "$work/server.ext"
openssl x509 -req -in "$work/server.csr" -CA ca.pem -CAkey "$work/ca.key" -CAcreateserial \
  -CAserial "$work/ca.srl" -out server.pem -days 825 -extfile "$work/server.ext" 2>/dev/null
chmod 644 ca.pem server.pem
chmod 600 server.key
echo "made $dir/ca.pem, $dir/server.pem and $dir/server.key"
