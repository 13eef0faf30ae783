#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for camhost's register tests, on a private port of the loopback
# and a socket in its own folder, never the machine's own server.
#   pg_cluster.sh start DIR   a fresh cluster in DIR; DIR/env says how to reach it (sourced by
#                             the tests: PG_BIN, PGHOST, PGPORT, PGUSER, CAMHOST_PG_URL)
#   pg_cluster.sh stop DIR    the cluster stopped and DIR removed
# Without a PostgreSQL server (Debian's postgresql) DIR/skip says so and the tests skip. The
# server refuses to run as root: under root the cluster belongs to nobody, in a folder of
# /tmp when nobody cannot reach DIR. PG_FSYNC=on (the benchmark's): a server that syncs its
# commits as a factory's does; the tests' does not, to be quick. No autovacuum: its workers
# would come and go among nobody's processes, which a test counts.
set -euo pipefail
action=$1
dir=$2

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
as_owner=()
[ "$(id -u)" -eq 0 ] && as_owner=(runuser -u nobody --)

stop() {
    if [ -f "$dir/env" ]; then
        # shellcheck disable=SC1091
        source "$dir/env"
        "${as_owner[@]}" "$PG_BIN/pg_ctl" -D "$PG_DATA" -m immediate -w stop >/dev/null 2>&1 || true
        rm -rf "$(dirname "$PG_DATA")"  # the cluster's folder: in DIR, or one of /tmp
    fi
    rm -rf "$dir"
}

case "$action" in
stop)
    stop
    exit 0
    ;;
start) ;;
*)
    echo "usage: pg_cluster.sh start|stop DIR" >&2
    exit 2
    ;;
esac

stop
mkdir -p "$dir"
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
    echo "no PostgreSQL server installed (Debian's postgresql; .ci/run installs it)" >"$dir/skip"
    exit 0
fi

home="$dir/cluster"
mkdir -p "$home"
[ ${#as_owner[@]} -gt 0 ] && chown nobody "$home"
# A socket path must fit in 107 bytes, and under root nobody must be able to write the folder.
if [ ${#home} -gt 80 ] || ! "${as_owner[@]}" test -w "$home"; then
    rm -rf "$home"
    home=$(mktemp -d /tmp/camhost_pg.XXXXXX)
    [ ${#as_owner[@]} -gt 0 ] && chown nobody "$home"
fi

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
password="camhost-S3cret-$RANDOM$RANDOM"
"${as_owner[@]}" "$bin/initdb" -D "$home/data" -U postgres --auth-local=trust \
    --auth-host=scram-sha-256 -E UTF8 --no-sync >"$home/initdb.log" 2>&1 ||
    { cat "$home/initdb.log" >&2; exit 1; }
server="-p $port -k $home -c listen_addresses=127.0.0.1 -c fsync=${PG_FSYNC:-off}"
server+=" -c max_connections=60 -c autovacuum=off"
"${as_owner[@]}" "$bin/pg_ctl" -D "$home/data" -l "$home/server.log" -w -t 60 -o "$server" \
    start >/dev/null || { cat "$home/server.log" >&2; exit 1; }
"$bin/psql" -h "$home" -p "$port" -U postgres -q -v ON_ERROR_STOP=1 \
    -c "CREATE ROLE camhost LOGIN PASSWORD '$password'" \
    -c "CREATE DATABASE register OWNER camhost" >/dev/null
cat >"$dir/env" <<ENV
PG_BIN=$bin
PG_DATA=$home/data
PGHOST=$home
PGPORT=$port
PGUSER=postgres
CAMHOST_PG_PASSWORD=$password
CAMHOST_PG_URL=postgresql://camhost:$password@127.0.0.1:$port/register
ENV
