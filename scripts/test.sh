#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
bash scripts/setup.sh
bash scripts/build.sh
# The server-database tests run against a throw-away PostgreSQL server of
# their own, which must be there: without it they fail instead of skipping.
pg_env="$(bash scripts/start-postgres.sh start)"
eval "$pg_env"
trap 'bash "$root/scripts/start-postgres.sh" stop' EXIT
export QUORVEL_PG_REQUIRED=1
cd build
ctest --output-on-failure --parallel "$(nproc)" --timeout 300
