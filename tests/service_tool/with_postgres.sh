#!/usr/bin/env bash
# Runs a command against a PostgreSQL of its own: Debian's server started on
# a unix socket in a temporary folder (no TCP port), its address given to
# the command as KR7314_TEST_DATABASE, the server stopped and removed after.
#   with_postgres.sh COMMAND [ARGS...]
# Exits 77 (skipped) when no PostgreSQL server is installed.
set -euo pipefail

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
  echo "no PostgreSQL server installed (postgresql package)" >&2
  exit 77
fi

work=$(mktemp -d /tmp/kr7314-pg.XXXXXX)
chmod 0755 "$work"
as_server=()
# initdb refuses to run as root: the cluster belongs to the postgres user then.
if [ "$(id -u)" -eq 0 ]; then
  chown postgres: "$work"
  as_server=(runuser -u postgres --)
fi
stop() {
  "${as_server[@]}" "$bin/pg_ctl" -D "$work/cluster" -m immediate -w -t 20 stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap stop EXIT

"${as_server[@]}" "$bin/initdb" -D "$work/cluster" -U kr7314 --auth=trust -E UTF8 --locale=C.UTF-8 \
  >"$work/initdb.log" 2>&1 || { cat "$work/initdb.log" >&2; exit 1; }
"${as_server[@]}" "$bin/pg_ctl" -D "$work/cluster" -l "$work/server.log" -w -t 30 \
  -o "-c listen_addresses='' -c unix_socket_directories='$work' -c fsync=off" start >/dev/null \
  || { cat "$work/server.log" >&2; exit 1; }
"$bin/createdb" -h "$work" -U kr7314 kr7314

export KR7314_TEST_DATABASE="postgresql://kr7314@/kr7314?host=$work"
set +e
"$@"
status=$?
set -e
exit "$status"
