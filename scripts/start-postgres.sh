#!/usr/bin/env bash
# A throw-away PostgreSQL server for the server-database tests.
#
#   scripts/start-postgres.sh [start]   makes a new cluster and starts it unless
#                                       one is running already, and prints the
#                                       connection details as "export" lines
#   scripts/start-postgres.sh stop      stops the server and removes the cluster
#
# The cluster lives in $QUORVEL_PG_DIR (default /tmp/quorvel-pg-<uid>) and
# listens on a Unix socket in that folder only, so it meets no other server's
# port. As root the server runs as the system user "postgres" (PostgreSQL
# refuses to run as root). Local connections are trusted: the cluster holds
# nothing but test data and is removed afterwards. It runs without fsync (the
# tests need no durability); QUORVEL_PG_FSYNC=on gives a server that syncs, as
# bench/records needs. Running "start" twice reuses
# the running server. Use: eval "$(scripts/start-postgres.sh)"
set -euo pipefail

action="${1:-start}"
base="${QUORVEL_PG_DIR:-/tmp/quorvel-pg-$(id -u)}"
data="$base/data"
port="${QUORVEL_PG_PORT:-54329}"
user="quorvel"

bindir=""
for d in /usr/lib/postgresql/15/bin /usr/lib/postgresql/*/bin; do
  if [ -x "$d/initdb" ]; then bindir="$d"; break; fi
done
if [ -z "$bindir" ]; then
  echo "start-postgres: no PostgreSQL server binaries found (install the postgresql package)" >&2
  exit 1
fi

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

running() {
  [ -f "$data/PG_VERSION" ] && as_owner "$bindir/pg_ctl" -D "$data" status >/dev/null 2>&1
}

case "$action" in
  start)
    if ! running; then
      # Nothing in a cluster that is not running is worth keeping: start anew.
      rm -rf "$base"
      mkdir -p "$base"
      if [ "$(id -u)" -eq 0 ]; then chown postgres: "$base"; fi
      as_owner "$bindir/initdb" -D "$data" -U "$user" --auth=trust -E UTF8 --locale=C.UTF-8 >"$base/initdb.log" 2>&1 \
        || { cat "$base/initdb.log" >&2; exit 1; }
      as_owner "$bindir/pg_ctl" -D "$data" -l "$base/server.log" -w -t 60 \
        -o "-k $base -c listen_addresses='' -p $port -c fsync=${QUORVEL_PG_FSYNC:-off}" start >/dev/null \
        || { cat "$base/server.log" >&2; exit 1; }
    fi
    cat >"$base/env" <<EOF
export QUORVEL_PG_HOST=$base
export QUORVEL_PG_PORT=$port
export QUORVEL_PG_USER=$user
export QUORVEL_PG_DATABASE=postgres
EOF
    cat "$base/env"
    ;;
  stop)
    if running; then
      as_owner "$bindir/pg_ctl" -D "$data" -m fast -w stop >/dev/null || true
    fi
    rm -rf "$base"
    ;;
  *)
    echo "usage: $0 [start|stop]" >&2
    exit 2
    ;;
esac
