#!/usr/bin/env bash
# A test authority made at test time for the Windows chain verification: a root, an
# intermediate it signs and a server certificate for quorinth.test and 127.0.0.1 that the
# intermediate signs, and a rogue root with a server certificate of the same names, each
# DER-encoded in the folder given. RSA, which every chain engine verifies.
#   make_test_pki.sh <folder>
set -euo pipefail
dir=$1
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days 2 \
  -subj "/CN=Quorinth Test Root" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout intermediate.key -out intermediate.csr \
  -subj "/CN=Quorinth Test Intermediate" 2>/dev/null
printf 'basicConstraints=critical,CA:TRUE,pathlen:0\nkeyUsage=critical,keyCertSign,cRLSign\n' \
  >intermediate.ext
openssl x509 -req -in intermediate.csr -CA root.pem -CAkey root.key -CAcreateserial \
  -out intermediate.pem -days 2 -extfile intermediate.ext 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr \
  -subj "/CN=quorinth.test" 2>/dev/null
printf 'subjectAltName=DNS:quorinth.test,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n%s\n' \
  'keyUsage=critical,digitalSignature,keyEncipherment' >server.ext
printf 'extendedKeyUsage=serverAuth\n' >>server.ext
openssl x509 -req -in server.csr -CA intermediate.pem -CAkey intermediate.key -CAcreateserial \
  -out server.pem -days 2 -extfile server.ext 2>/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -keyout rogue-root.key -out rogue-root.pem -days 2 \
  -subj "/CN=Quorinth Rogue Root" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout rogue.key -out rogue.csr -subj "/CN=quorinth.test" \
  2>/dev/null
openssl x509 -req -in rogue.csr -CA rogue-root.pem -CAkey rogue-root.key -CAcreateserial \
  -out rogue.pem -days 2 -extfile server.ext 2>/dev/null
for name in root intermediate server rogue-root rogue; do
  openssl x509 -in "$name.pem" -outform DER -out "$name.der"
done
