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

# issue_server DIR NAME HOST [FROM UNTIL [EXTENSIONS]]: DIR/NAME.pem (and
# NAME.key) for a TLS service at HOST (its only subject name), issued by
# DIR's authority, valid FROM UNTIL (YYYYMMDDHHMMSSZ; empty or left out: from
# now for two days), with the extension lines of the file EXTENSIONS added.
# Without them no revocation list or OCSP responder is named, as by a maker's
# private CA.
issue_server() {
  local dir="$1" name="$2" host="$3" dates=(-days 2) more="${6:-/dev/null}"
  [ -n "${4:-}" ] && dates=(-startdate "$4" -enddate "$5")
  mkdir -p "$dir/issued"
  [ -f "$dir/index" ] || : >"$dir/index"
  [ -f "$dir/serial" ] || echo 1000 >"$dir/serial"
  cat >"$dir/$name.cnf" <<CONF
[ca]
default_ca = throwaway
[throwaway]
database = $dir/index
serial = $dir/serial
new_certs_dir = $dir/issued
certificate = $dir/ca.pem
private_key = $dir/ca.key
default_md = sha256
policy = any_name
unique_subject = no
[any_name]
commonName = supplied
[server]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:$host
$(cat "$more")
CONF
  openssl req -newkey rsa:2048 -nodes -keyout "$dir/$name.key" -out "$dir/$name.csr" -subj "/CN=$host" \
    >/dev/null 2>&1 &&
    openssl ca -batch -config "$dir/$name.cnf" -extensions server -notext "${dates[@]}" \
      -in "$dir/$name.csr" -out "$dir/$name.pem" >/dev/null 2>&1
}
