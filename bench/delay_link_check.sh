#!/usr/bin/env bash
# Checks the delay line before a benchmark relies on it: two namespaces joined by TUN devices
# and delay_link as cli_bench.sh makes them, then `ping -c 20 -i 0.01` across and one TCP
# stream of --mib MiB (python3, sent from memory into a sink that discards it), then the
# delay line's own counts.
#
#   sudo bench/delay_link_check.sh [--build DIR] [--mib N] [-- delay_link options...]
#
# e.g. `-- --delay-ms 0` shows the round trip without the delay. Needs root, iputils-ping and
# python3.
set -euo pipefail

here=$(cd "$(dirname "$(readlink -f "$0")")" && pwd)
build="$here/../build/default" mib=256
while [ $# -gt 0 ]; do
    case $1 in
        --build) build=$2; shift 2 ;;
        --mib) mib=$2; shift 2 ;;
        --) shift; break ;;
        *) echo "delay_link_check: unknown option $1" >&2; exit 2 ;;
    esac
done
relay="$build/bin/delay_link"
[ -x "$relay" ] || { echo "delay_link_check: $relay missing" >&2; exit 2; }

srv="rvzc-srv-$$" cli="rvzc-cli-$$" pid="" sink="" work=$(mktemp -d)
# Every step may fail: whatever was made goes, also after an error or an interrupt.
cleanup() {
    local p
    for p in $sink $pid; do
        kill "$p" 2>/dev/null || true
        wait "$p" 2>/dev/null || true
    done
    ip netns exec "$srv" ip link del rvzbt0 2>/dev/null || true
    ip netns exec "$cli" ip link del rvzbt1 2>/dev/null || true
    ip netns del "$srv" 2>/dev/null || true
    ip netns del "$cli" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

for ns in "$srv:rvzbt0:10.213.0.1" "$cli:rvzbt1:10.213.0.2"; do
    IFS=: read -r name dev address <<<"$ns"
    ip netns add "$name"
    ip netns exec "$name" ip link set lo up
    ip netns exec "$name" ip tuntap add dev "$dev" mode tun
    ip netns exec "$name" ip addr add "$address/24" dev "$dev"
    ip netns exec "$name" ip link set "$dev" up
done
"$relay" --fifo "$@" "$srv:rvzbt0" "$cli:rvzbt1" >"$work/relay.log" 2>&1 &
pid=$!
for _ in $(seq 1 50); do
    grep -q ready "$work/relay.log" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
grep -q ready "$work/relay.log" || { cat "$work/relay.log" >&2; exit 1; }

ip netns exec "$cli" ping -c 20 -i 0.01 10.213.0.1 | tail -2 ||
    { echo "delay_link_check: no answer across the link" >&2; exit 1; }

cat >"$work/stream.py" <<'EOF'
import socket, sys, time
if sys.argv[1] == "sink":
    server = socket.create_server(("10.213.0.1", 5201))
    print("listening", flush=True)
    peer, _ = server.accept()
    buffer, total, start = bytearray(1 << 20), 0, None
    while (n := peer.recv_into(buffer)):
        start = start or time.monotonic()
        total += n
    seconds = time.monotonic() - start
    print(f"stream: {total} bytes in {seconds:.3f} s, {total * 8 / seconds / 1e6:.0f} Mbit/s")
else:
    peer = socket.create_connection(("10.213.0.1", 5201))
    chunk = b"x" * (1 << 20)
    for _ in range(int(sys.argv[2])):
        peer.sendall(chunk)
    peer.close()
EOF
ip netns exec "$srv" python3 "$work/stream.py" sink >"$work/sink.log" &
sink=$!
for _ in $(seq 1 50); do grep -q listening "$work/sink.log" && break; sleep 0.1; done
ip netns exec "$cli" python3 "$work/stream.py" send "$mib"
wait "$sink"
sink=""
grep stream "$work/sink.log"

kill "$pid"
wait "$pid" || true
pid=""
cat "$work/relay.log"
