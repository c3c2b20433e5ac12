#!/usr/bin/env bash
# The kr7314-service package as a maker installs it, as far as one machine
# without a container allows:
#   - its files (the program, the systemd unit, the settings as a conffile,
#     the docs) and its maintainer scripts, which make the system user and
#     the data folder, run here against stand-ins for the commands they call;
#   - lintian finds no error and no warning;
#   - the unit passes systemd-analyze verify and its security review;
#   - the packaged program started with the unit's own command line (its
#     ExecStart with the settings of the packaged settings file, the paths
#     moved into a temporary folder) as an unprivileged user, behind nginx
#     with TLS configured as docs/SERVICE.md says, with file bodies sent by
#     nginx (X-Accel-Redirect): a client update through it, byte for byte,
#     a range of a file answer, and the public https addresses it hands out.
# Needs root (a mount namespace, to trust the test's own authority); skipped
# without it, like the TLS channel test.
# Usage: service_package_test.sh CPACK BUILD_DIR KR7314 SOURCE_DIR
set -euo pipefail
cpack="$1"
build="$2"
client="$3"
source_dir="$4"

if [ -z "${KR7314_PACKAGE_TEST_NAMESPACE:-}" ]; then
  if [ "$(id -u)" != 0 ] || ! unshare -m --propagation private true 2>/dev/null; then
    echo "service package test skipped: this machine cannot make a mount namespace"
    exit 0
  fi
  exec env KR7314_PACKAGE_TEST_NAMESPACE=1 unshare -m --propagation private bash "$0" "$@"
fi

source "$source_dir/tests/e2e/lib.sh"
source "$source_dir/tests/e2e/pki.sh"
nginx_pid=""
cleanup() {
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  e2e_cleanup
}
trap cleanup EXIT
trap 'exit 143' TERM INT
for tool in nginx lintian systemd-analyze setpriv dpkg-deb; do
  command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/install-deps"
done

# --- The package and what it holds.
"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1 ||
  fail "cpack failed: $(tail -n 20 "$work/cpack.log")"
deb=("$work/package"/kr7314-service_*.deb)
[ -f "${deb[0]}" ] || fail "cpack made no kr7314-service package"
root="$work/root"
dpkg-deb -x "${deb[0]}" "$root"
dpkg-deb -e "${deb[0]}" "$work/control"
dpkg-deb -c "${deb[0]}" | awk '{print $NF}' | sed 's|^\./|/|' >"$work/contents"
for path in /usr/bin/kr7314-service /usr/bin/kr7314-sign /lib/systemd/system/kr7314-service.service \
  /etc/kr7314-service/kr7314-service.conf /usr/share/doc/kr7314-service/SERVICE.md \
  /usr/share/doc/kr7314-service/PROTOCOL.md /usr/share/man/man1/kr7314-service.1.gz; do
  grep -qx "$path" "$work/contents" || fail "the package lacks $path"
done
echo "ok: the package holds the program, the unit, the settings and the docs"
check "the settings are a conffile" grep -qx /etc/kr7314-service/kr7314-service.conf "$work/control/conffiles"
check "nothing below /var/lib: the data folder is made, not shipped" eval '! grep -q "^/var" "$work/contents"'
check "it depends on adduser" eval 'dpkg-deb -f "${deb[0]}" Depends | grep -qw adduser'
for script in postinst prerm postrm; do
  check "$script is a shell script that parses" sh -n "$work/control/$script"
done
lintian -EvIL +pedantic --fail-on error,warning "${deb[0]}" >"$work/lintian.out" 2>&1 ||
  fail "lintian: $(grep -E '^[EW]: ' "$work/lintian.out" || tail -n 5 "$work/lintian.out")"
echo "ok: lintian reports no error and no warning"

# The maintainer scripts against stand-ins that log their calls: on first
# configure, a system user with the data folder as home, and the folder
# made, owned by it, mode 0751; the user is not made twice.
stubs="$work/stubs"
mkdir -p "$stubs"
for command in adduser chown chmod mkdir systemctl deb-systemd-invoke deb-systemd-helper; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\n' "$command" "$work" >"$stubs/$command"
done
printf '#!/bin/sh\n[ -e "%s/user-exists" ] && echo "kr7314-service:x:999:999::/var/lib/kr7314-service:/usr/sbin/nologin"\n' \
  "$work" >"$stubs/getent"
chmod +x "$stubs"/*
PATH="$stubs:$PATH" sh "$work/control/postinst" configure "" || fail "postinst configure failed"
check "postinst makes the system user" \
  grep -qx "adduser --system --group --quiet --home /var/lib/kr7314-service --no-create-home --gecos kr7314 reference update service kr7314-service" "$work/calls"
if [ ! -d /var/lib/kr7314-service ]; then
  check "postinst makes the data folder, the service's own, mode 0751" eval \
    'grep -qx "mkdir -p /var/lib/kr7314-service" "$work/calls" &&
     grep -qx "chown kr7314-service:kr7314-service /var/lib/kr7314-service" "$work/calls" &&
     grep -qx "chmod 0751 /var/lib/kr7314-service" "$work/calls"'
fi
check "postinst lets only root and the service read the settings" grep -qx "chmod 0750 /etc/kr7314-service" "$work/calls"
: >"$work/calls"
touch "$work/user-exists"
PATH="$stubs:$PATH" sh "$work/control/postinst" configure 3.0.5-1 || fail "postinst on upgrade failed"
check "on upgrade the user is not made again" eval '! grep -q "^adduser" "$work/calls"'
: >"$work/calls"
PATH="$stubs:$PATH" sh "$work/control/postrm" remove && PATH="$stubs:$PATH" sh "$work/control/postrm" purge ||
  fail "postrm failed"
check "remove and purge leave the data folder and the user" eval '! grep -qE "rm|deluser|userdel" "$work/calls"'

# --- The unit: systemd's own checks (its command pointed at the packaged
# program; the man page check would look at this machine's pages).
unit="$root/lib/systemd/system/kr7314-service.service"
sed "s|/usr/bin/kr7314-service|$root/usr/bin/kr7314-service|" "$unit" >"$work/kr7314-service.service"
verify="$(systemd-analyze verify --man=no "$work/kr7314-service.service" 2>&1)" ||
  fail "systemd-analyze verify: $verify"
[ -z "$verify" ] || fail "systemd-analyze verify: $verify"
echo "ok: systemd-analyze verify has nothing to say about the unit"
security="$(systemd-analyze security --offline=yes --threshold=20 "$work/kr7314-service.service" 2>&1)" ||
  fail "the unit's exposure is above 2.0: $(echo "$security" | tail -n 1)"
echo "ok: $(echo "$security" | grep -o 'Overall exposure level.*')"
unit_value() { sed -n "s/^$1=//p" "$unit"; }
check "the unit runs as its own user" test "$(unit_value User)" = kr7314-service
check "its data folder is its state directory" test "$(unit_value StateDirectory)" = kr7314-service
for directive in NoNewPrivileges=yes ProtectSystem=strict PrivateTmp=yes ProtectHome=yes; do
  check "the unit says $directive" grep -qx "$directive" "$unit"
done

# --- The service started with the unit's command line. The settings file
# is the packaged one with its commented example of a service behind nginx
# taken, on ports of this test.
read -r -a ports <<<"$(python3 -c '
import socket
held = [socket.socket() for _ in range(2)]
for s in held: s.bind(("127.0.0.1", 0))
print(" ".join(str(s.getsockname()[1]) for s in held))')"
service_port="${ports[0]}"
tls_port="${ports[1]}"
public="https://localhost:$tls_port"
settings="$root$(unit_value EnvironmentFile)"
[ -f "$settings" ] || fail "the unit's settings file $(unit_value EnvironmentFile) is not in the package"
example="$(sed -n 's/^#\(KR7314_SERVICE_OPTIONS=.*--accel-redirect.*\)$/\1/p' "$settings")"
[ -n "$example" ] || fail "the settings file shows no example with --accel-redirect"
example="${example//127.0.0.1:8314/127.0.0.1:$service_port}"
example="${example//https:\/\/updates.example.com/$public}"
eval "$example"
[[ "$KR7314_SERVICE_OPTIONS" == *"127.0.0.1:$service_port"*"$public"* ]] ||
  fail "the example's address or port did not change: $KR7314_SERVICE_OPTIONS"
exec_start="$(unit_value ExecStart)"
exec_start="${exec_start//\/usr\/bin\//$root/usr/bin/}"
exec_start="${exec_start//\/var\/lib\/kr7314-service/$work/var/lib/kr7314-service}"
# systemd splits $NAME (unbraced) into words, as the shell does.
read -r -a command_line <<<"${exec_start//\$KR7314_SERVICE_OPTIONS/$KR7314_SERVICE_OPTIONS}"
[ "${command_line[0]}" = "$root/usr/bin/kr7314-service" ] || fail "ExecStart starts ${command_line[0]}"
data="$work/var/lib/kr7314-service"
password="pkg-$RANDOM"
"$root/usr/bin/kr7314-service" init-demo --data "$data" --password "$password" >/dev/null
# The demo release's tree, to compare the card with.
"$root/usr/bin/kr7314-service" release export 1 "$work/software" --data "$data" >/dev/null ||
  fail "cannot export the demo release"
# Under a user of its own, as the unit starts it; the proxy reads accel/ only.
chmod 0755 "$work" "$work/var" "$work/var/lib"
chown -R nobody:nogroup "$data"
chmod 0751 "$data"
setpriv --reuid=nobody --regid=nogroup --clear-groups "${command_line[@]}" \
  >"$work/service.out" 2>"$work/service.err" &
service_pid=$!
for _ in $(seq 100); do grep -q 'listening on' "$work/service.out" 2>/dev/null && break; sleep 0.05; done
grep -q "listening on http://127.0.0.1:$service_port" "$work/service.out" ||
  fail "the service did not start: $(cat "$work/service.err")"
echo "ok: the packaged program serves with the unit's command line: ${command_line[*]#"$root"}"

# --- nginx in front, as docs/SERVICE.md configures it, with a certificate
# of the test's own authority, trusted in this namespace only.
pki="$work/pki"
make_authority "$pki"
issue_server "$pki" server localhost
cat /etc/ssl/certs/ca-certificates.crt "$pki/ca.pem" >"$work/roots.crt"
mount --bind "$work/roots.crt" /etc/ssl/certs/ca-certificates.crt
site="$work/nginx/site.conf"
mkdir -p "$work/nginx"
sed -n '/^```nginx$/,/^```$/p' "$source_dir/docs/SERVICE.md" | sed '1d;$d' >"$site"
[ -s "$site" ] || fail "docs/SERVICE.md has no nginx configuration"
replace() {  # replace FROM TO: in the site; fails when FROM is not there
  grep -qF -- "$1" "$site" || fail "the documented nginx configuration has no '$1'"
  FROM="$1" TO="$2" python3 -c 'import os, sys
p = sys.argv[1]; s = open(p).read(); open(p, "w").write(s.replace(os.environ["FROM"], os.environ["TO"]))' "$site"
}
replace "listen 443 ssl;" "listen 127.0.0.1:$tls_port ssl;"
replace "listen [::]:443 ssl;" ""
replace "server_name updates.example.com;" "server_name localhost;"
replace "/etc/ssl/certs/updates.example.com.pem" "$pki/server.pem"
replace "/etc/ssl/private/updates.example.com.key" "$pki/server.key"
replace "server 127.0.0.1:8314;" "server 127.0.0.1:$service_port;"
replace "/var/lib/kr7314-service/" "$data/"
cat >"$work/nginx/nginx.conf" <<EOF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 64; }
http {
  log_format test '\$request \$status \$body_bytes_sent "\$upstream_http_x_accel_redirect"';
  access_log $work/nginx/access.log test;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  include $site;
}
EOF
nginx -t -c "$work/nginx/nginx.conf" -p "$work/nginx" >"$work/nginx/test.out" 2>&1 ||
  fail "nginx refuses the documented configuration: $(cat "$work/nginx/test.out")"
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
nginx_pid=$!
for _ in $(seq 100); do
  [ -n "$(ss -Htln "( sport = :$tls_port )")" ] && break
  kill -0 "$nginx_pid" 2>/dev/null || fail "nginx did not start: $(cat "$work/nginx/error.log")"
  sleep 0.05
done

# --- A client update through nginx.
card="$work/card"
mkdir -p "$card"
export XDG_DATA_HOME="$work/xdg"
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
set +e
printf '123456789\n%s\n' "$password" | KR7314_SERVICE_URL="$public" LANG=C.UTF-8 LC_ALL=C.UTF-8 \
  timeout 120 "$client" --console b --card "$card" >"$work/client.out" 2>&1
rc=$?
set -e
[ "$rc" = 0 ] || fail "the update through nginx exited $rc: $(cat "$work/client.out") $(cat "$work/nginx/error.log")"
echo "ok: the client updated its card through nginx with TLS"
check "the card holds the service's files byte for byte" \
  diff -r --exclude=ver.dat --exclude=pass.ini "$work/software" "$card"
sleep 0.2  # both log after answering
files=$(find "$work/software" -type f -size +0 | wc -l)
# The packaged settings log to standard output (the journal, under systemd).
accel=$(grep -c '"request":"POST /script/get.php","status":200,"verdict":"accel"' "$work/service.out" || true)
check "each of the $files files was handed to nginx" test "$accel" = "$files"
check "and nginx sent them from accel/" \
  test "$(grep -c '^POST /script/get.php HTTP/1.1 200 [0-9]* "/kr7314-accel/[0-9a-f]\{32\}"$' "$work/nginx/access.log")" = "$files"
check "the access log names the unit and the address nginx passed on" \
  grep -q '"address":"127.0.0.1","forwarded_for":"127.0.0.1","request":"POST /script/update.php","status":200,"verdict":"list","serial":"123456789"' "$work/service.out"
check "no password in the service's output" eval '! grep -qF -- "$password" "$work/service.out" "$work/service.err"'

# --- A range of a file answer through nginx means what it means to the
# service: bytes of the mark and the file together.
curl_tls() { curl -sS --max-time 20 --cacert "$pki/ca.pem" "$@"; }
curl_tls -c "$work/cookies" -o "$work/login.bin" \
  --data-binary "serial=123456789&pwd=$password&clientversion=306" "$public/script/update.php"
check "a login through nginx gets the list" test "$(head -c 1 "$work/login.bin")" = L
first_path="$(python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); print(d[4:4 + 248].split(b"\0")[0].decode())' \
  "$work/login.bin")"
first="$work/software/${first_path//\\//}"
{ printf 'BF'; cat "$first"; } >"$work/answer.bin"
curl_tls -b "$work/cookies" -H "Range: bytes=1-9" -D "$work/range.headers" -o "$work/range.bin" \
  --data-binary "f=0" "$public/script/get.php"
check "a range is answered 206 by nginx" grep -q '^HTTP/1.1 206' "$work/range.headers"
check "with the bytes 1-9 of the whole answer" cmp "$work/range.bin" <(tail -c +2 "$work/answer.bin" | head -c 9)
curl_tls -b "$work/cookies" -o "$work/whole.bin" --data-binary "f=0" "$public/script/get.php"
check "the whole answer is the mark and the file" cmp "$work/whole.bin" "$work/answer.bin"
curl_tls -o "$work/no-session.bin" -w '%{http_code}' --data-binary "f=0" "$public/script/get.php" >"$work/code"
check "without a session nothing is sent" test "$(cat "$work/code")" = 403
curl_tls -o "$work/internal.bin" -w '%{http_code}' "$public/kr7314-accel/$(ls "$data/accel" | head -n 1)" >"$work/code"
check "the copies are not reachable from outside" test "$(cat "$work/code")" = 404

# --- The addresses it hands out: http:// (all the client takes) on the
# public host and port, which the client then fetches over https. The
# client's own manual download shows it.
curl_tls -o "$work/manual.txt" --data-binary "serial=123456789&pwd=$password" "$public/script/manual.php"
check "the manual's address is on the public host and port" \
  grep -q "^PDF AT: http://localhost:$tls_port/manuals/" "$work/manual.txt"
printf '#!/bin/sh\nexit 0\n' >"$work/viewer.sh"
chmod +x "$work/viewer.sh"
KR7314_SERVICE_URL="$public" KR7314_OPEN_COMMAND="$work/viewer.sh" LANG=C.UTF-8 LC_ALL=C.UTF-8 \
  timeout 60 "$client" --console --card "$card" --manual --save-to "$work/manual.pdf" </dev/null \
  >"$work/manual.out" 2>&1 || fail "the client's manual download failed: $(cat "$work/manual.out")"
sha="$("$root/usr/bin/kr7314-service" release list --data "$data" | sed -n "s/^manual 123456789: .*, sha256 \([0-9a-f]*\)\$/\1/p")"
[ -n "$sha" ] || fail "no manual published for the demo unit"
manual_object="$data/objects/${sha:0:2}/$sha"
check "the client fetched the manual through nginx, which sent it" \
  eval 'grep -q "^GET /manuals/[^ ]* HTTP/1.1 200 [1-9][0-9]* \"/kr7314-accel/[0-9a-f]\{32\}\.file\"$" "$work/nginx/access.log" &&
        cmp "$work/manual.pdf" "$manual_object"'
echo "service package test passed"
