#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the tests and benchmarks.
#   scripts/pg-test-cluster.sh start STATE   initdb in a new temporary directory, start the server on a
#                                            Unix socket in that directory and on a free loopback port
#   scripts/pg-test-cluster.sh stop STATE    stop it and remove the directory
# STATE is a file that start writes and stop reads: KEY=VALUE lines (values as they stand, unquoted) of
# the cluster's directory, the
# socket directory, the port, the test database's URIs (socket and TCP) and the password file that holds
# the TCP login's password (mode 0600). The server runs as an unprivileged user: the caller, or `nobody`
# when the caller is root (initdb refuses root). Only this machine is reached: the server listens on
# 127.0.0.1 and on its socket, nowhere else.
#
# Logins: the socket trusts its local users (the cluster is private to its directory, mode 0700, which only
# the cluster's user and root may enter); over TCP every login needs a password (scram-sha-256). Roles:
# sreq_admin (superuser, owner of the test database sreq_test) and sreq_reader (LOGIN, no rights of its own; tests grant it SELECT).
set -euo pipefail

command="${1:-}"
state="${2:-}"
if [ -z "$command" ] || [ -z "$state" ]; then
    echo "usage: $0 start|stop STATE" >&2
    exit 2
fi

pg_bin() {
    local dir
    dir="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
    if [ -z "$dir" ]; then
        echo "pg-test-cluster: PostgreSQL is not installed (scripts/test.sh installs it)" >&2
        exit 1
    fi
    echo "$dir"
}

# as_server CMD...: runs CMD as the cluster's user.
as_server() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u nobody -- "$@"
    else
        "$@"
    fi
}

stop_cluster() {
    [ -f "$state" ] || return 0
    PG_CLUSTER_DIR="$(sed -n 's/^PG_CLUSTER_DIR=//p' "$state")"
    if [ -n "${PG_CLUSTER_DIR:-}" ] && [ -d "$PG_CLUSTER_DIR/data" ]; then
        as_server "$(pg_bin)/pg_ctl" -D "$PG_CLUSTER_DIR/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    [ -n "${PG_CLUSTER_DIR:-}" ] && rm -rf "$PG_CLUSTER_DIR"
    rm -f "$state"
}

start_cluster() {
    stop_cluster  # a cluster a killed run left behind
    local bin dir port password
    bin="$(pg_bin)"
    dir="$(mktemp -d /tmp/tovsreq-pg.XXXXXX)"
    # Until the state is complete it names the directory alone, so that a start that fails part way
    # stops the server it may have started and removes the directory.
    echo "PG_CLUSTER_DIR=$dir" >"$state"
    trap 'status=$?; [ "$status" -eq 0 ] || stop_cluster' EXIT
    # Only the cluster's user (and root) may enter: the socket trusts whoever reaches it.
    chmod 0700 "$dir"
    mkdir "$dir/data" "$dir/socket"
    [ "$(id -u)" -eq 0 ] && chown nobody "$dir" "$dir/data" "$dir/socket"
    # A password of the TCP logins, made here and kept only in the password file.
    password="$(head -c 18 /dev/urandom | base64 | tr -d '/+=')"
    umask 077
    printf '%s\n' "$password" >"$dir/admin-password"
    [ "$(id -u)" -eq 0 ] && chown nobody "$dir/admin-password"
    as_server "$bin/initdb" -D "$dir/data" -U sreq_admin --auth-local=trust --auth-host=scram-sha-256 \
        --pwfile="$dir/admin-password" -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 ||
        { cat "$dir/initdb.log" >&2; exit 1; }
    rm -f "$dir/admin-password"
    umask 022
    # Tests reach the server only on its socket and on 127.0.0.1.
    for port in $(seq 55432 55532); do
        if as_server "$bin/pg_ctl" -D "$dir/data" -w -t 30 -l "$dir/server.log" \
            -o "-c listen_addresses=127.0.0.1 -p $port -k $dir/socket -c fsync=off -c max_connections=60" \
            start >/dev/null 2>&1; then
            break
        fi
        port=""
    done
    if [ -z "$port" ]; then
        cat "$dir/server.log" >&2 || true
        echo "pg-test-cluster: the server did not start" >&2
        exit 1
    fi
    local psql=("$bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir/socket" -p "$port" -U sreq_admin)
    as_server "${psql[@]}" -d postgres -c "CREATE DATABASE sreq_test" >/dev/null
    # The password goes in on standard input, never on a command line that ps shows.
    printf "CREATE ROLE sreq_reader LOGIN PASSWORD '%s'\n" "$password" | as_server "${psql[@]}" -d postgres >/dev/null
    umask 077
    printf '127.0.0.1:%s:*:sreq_admin:%s\n127.0.0.1:%s:*:sreq_reader:%s\n' \
        "$port" "$password" "$port" "$password" >"$dir/pgpass"
    umask 022
    {
        echo "PG_CLUSTER_DIR=$dir"
        echo "PG_SOCKET_DIR=$dir/socket"
        echo "PG_PORT=$port"
        echo "PG_BIN=$bin"
        echo "PG_SOCKET_URI=postgresql://sreq_admin@/sreq_test?host=$dir/socket&port=$port"
        echo "PG_TCP_URI=postgresql://sreq_admin@127.0.0.1:$port/sreq_test"
        echo "PG_PASSFILE=$dir/pgpass"
    } >"$state"
    trap - EXIT
    echo "PostgreSQL test cluster on port $port in $dir"
}

case "$command" in
    start) start_cluster ;;
    stop) stop_cluster ;;
    *) echo "usage: $0 start|stop STATE" >&2; exit 2 ;;
esac
