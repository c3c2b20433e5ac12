# Shared by the signing end-to-end scripts; sourced, not run. A throwaway
# certificate authority made by openssl for one test, and the certificates
# it issues: code signing, and time stamping for a local time-stamp authority.

# make_authority DIR: DIR/ca.pem and its key.
make_authority() {
  mkdir -p "$1"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1/ca.key" -out "$1/ca.pem" -days 2 \
    -subj "/CN=kr7314 throwaway test CA" -addext basicConstraints=critical,CA:TRUE \
    -addext keyUsage=critical,keyCertSign,cRLSign >/dev/null 2>&1
}

# issue DIR NAME [USAGE]: DIR/NAME.pem (and NAME.key, a new key) issued by
# DIR's authority for USAGE (codeSigning, or timeStamping).
pki_serial=100
issue() {
  local usage="${3:-codeSigning}" critical=""
  [ "$usage" = timeStamping ] && critical="critical,"
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=%s%s\n' \
    "$critical" "$usage" >"$1/$2.ext"
  pki_serial=$((pki_serial + 1))
  openssl req -newkey rsa:2048 -nodes -keyout "$1/$2.key" -out "$1/$2.csr" -subj "/CN=$2" >/dev/null 2>&1 &&
    openssl x509 -req -in "$1/$2.csr" -CA "$1/ca.pem" -CAkey "$1/ca.key" -set_serial "$pki_serial" -days 2 \
      -extfile "$1/$2.ext" -out "$1/$2.pem" >/dev/null 2>&1
}
