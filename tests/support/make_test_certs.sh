#!/bin/sh
# Makes the certificates of the test servers in the folder given as $1:
#   ca.pem / ca.key            the test certificate authority (trusted by the tests)
#   valid.pem / valid.key      127.0.0.1 and localhost, signed by the test CA
#   wrongname.pem / .key       only "other.test", signed by the test CA
#   expired.pem / .key         127.0.0.1 and localhost, signed by the test CA, expired in 2020
#   unknownca.pem / .key       127.0.0.1 and localhost, signed by a CA nobody trusts
#   expiredunknown.pem / .key  expired and signed by that untrusted CA
# EC P-256 keys keep the generation fast.
set -eu
dir=$1
mkdir -p "$dir"
cd "$dir"

cat > openssl.cnf <<'CNF'
[req]
distinguished_name = dn
prompt = no
[dn]
CN = unused
[ca_ext]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[ca]
default_ca = test_ca
[test_ca]
dir = .
database = ./index.txt
new_certs_dir = ./issued
serial = ./serial
default_md = sha256
policy = any
copy_extensions = copy
unique_subject = no
[any]
commonName = supplied
[leaf_ext]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
CNF

newkey() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }

make_ca() {  # name, common name
    newkey "$1.key"
    openssl req -config openssl.cnf -x509 -new -key "$1.key" -subj "/CN=$2" -days 3650 \
        -extensions ca_ext -out "$1.pem"
}

# name, CA name, subjectAltName, start, end (openssl ca dates, YYYYMMDDHHMMSSZ)
make_leaf() {
    newkey "$1.key"
    openssl req -config openssl.cnf -new -key "$1.key" -subj "/CN=$1" \
        -addext "subjectAltName=$3" -out "$1.csr"
    rm -rf issued index.txt serial
    mkdir issued
    : > index.txt
    echo 1000 > serial
    openssl ca -config openssl.cnf -batch -notext -cert "$2.pem" -keyfile "$2.key" \
        -extensions leaf_ext -startdate "$4" -enddate "$5" -in "$1.csr" -out "$1.pem" 2>/dev/null
}

now=$(date -u -d '-1 day' +%Y%m%d%H%M%SZ)
later=$(date -u -d '+3650 days' +%Y%m%d%H%M%SZ)
local_names="IP:127.0.0.1,DNS:localhost"

make_ca ca "Brivo Test CA"
make_ca otherca "Untrusted Test CA"
make_leaf valid ca "$local_names" "$now" "$later"
make_leaf wrongname ca "DNS:other.test" "$now" "$later"
make_leaf expired ca "$local_names" 20200101000000Z 20200201000000Z
make_leaf unknownca otherca "$local_names" "$now" "$later"
make_leaf expiredunknown otherca "$local_names" 20200101000000Z 20200201000000Z
rm -rf issued index.txt* serial* ./*.csr
