#!/usr/bin/env bash
# ravizo-cli measured from outside, as whole commands, beside curl against a local vsftpd and
# a plain rsync daemon on the same data in the same run:
#
#   one file of --big-mib MiB (default 1024) and --small-files files of 4 KiB (default 5000),
#   each put and got by the three clients, timed by hyperfine (--runs, default 3);
#   on loopback (one network namespace, everything on 127.0.0.1) and on a shaped link
#   (two namespaces, 1 Gbit/s with 0.2 ms delay each way).
#
# Every server runs inside a namespace this script makes and removes, so nothing listens on
# the machine's own addresses and the engine's ports never clash with another engine.
#
#   sudo bench/cli_bench.sh [--runs N] [--big-mib N] [--small-files N] [--link loopback|shaped|both]
#                           [--build DIR] [--out DIR]
#
# Needs root (namespaces, tc); installs hyperfine, vsftpd, rsync, curl, iproute2, iputils-ping
# when missing. The shaped link uses netem; on a kernel without it (sch_netem missing) the two
# namespaces are joined by TUN devices and bench/delay_link from the --build dir instead, and
# only if that cannot start, by a veth pair shaped to 1 Gbit/s by tbf alone, without the delay.
# The run says which.
set -euo pipefail

here=$(cd "$(dirname "$(readlink -f "$0")")" && pwd)
runs=3 big_mib=1024 small_files=5000 link=both
build="$here/../build/default" out=""
while [ $# -gt 0 ]; do
    case $1 in
        --runs) runs=$2; shift 2 ;;
        --big-mib) big_mib=$2; shift 2 ;;
        --small-files) small_files=$2; shift 2 ;;
        --link) link=$2; shift 2 ;;
        --build) build=$2; shift 2 ;;
        --out) out=$2; shift 2 ;;
        -h|--help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "cli_bench: unknown option $1" >&2; exit 2 ;;
    esac
done
case $link in loopback|shaped|both) ;; *) echo "cli_bench: --link loopback|shaped|both" >&2; exit 2 ;; esac
[ "$(id -u)" -eq 0 ] || { echo "cli_bench: needs root (network namespaces, tc)" >&2; exit 2; }

cli="$build/bin/ravizo-cli"
engine="$build/bin/Corvane"
for f in "$cli" "$engine"; do
    [ -x "$f" ] || { echo "cli_bench: $f missing; build the default preset first" >&2; exit 2; }
done

need=()
for p in hyperfine vsftpd rsync curl iproute2 iputils-ping python3; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
    echo "cli_bench: installing ${need[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
# The Debian package may have started its own vsftpd; ours runs in a namespace, so that one
# is left alone.

work=$(mktemp -d "${TMPDIR:-/tmp}/cli_bench.XXXXXX")
out=${out:-$work/results}
mkdir -p "$out"
tag=$$
ns_srv="rvzb-srv-$tag" ns_cli="rvzb-cli-$tag"
pids=()
relay_pid=""

stop_servers() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    pids=()
}
stop_relay() {
    [ -n "$relay_pid" ] || return 0
    kill "$relay_pid" 2>/dev/null || true
    wait "$relay_pid" 2>/dev/null || true
    relay_pid=""
}
remove_namespaces() {
    # The TUN devices are persistent: removed by name, not only with their namespace.
    ip netns exec "$ns_srv" ip link del rvzbt0 2>/dev/null || true
    ip netns exec "$ns_cli" ip link del rvzbt1 2>/dev/null || true
    ip netns del "$ns_srv" 2>/dev/null || true
    ip netns del "$ns_cli" 2>/dev/null || true
}
cleanup() {
    stop_servers
    stop_relay
    remove_namespaces
    case $out in
        "$work"/*) rm -rf "$work/src" "$work/engine" "$work/ftp" "$work/rsync" "$work/dst" ;;
        *) rm -rf "$work" ;;
    esac
}
trap cleanup EXIT

# --- data ------------------------------------------------------------------------------

src="$work/src"
mkdir -p "$src/small"
echo "cli_bench: making $big_mib MiB and $small_files x 4 KiB in $src"
head -c "$((big_mib * 1024 * 1024))" /dev/urandom >"$src/big"
python3 - "$src/small" "$small_files" <<'EOF'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    with open(os.path.join(folder, "f%05d" % i), "wb") as f:
        f.write(os.urandom(4096))
EOF

# --- servers ---------------------------------------------------------------------------

user=BENCH
printf "benchpass1\n" >"$work/password"
chmod 600 "$work/password"

# Engine: a program folder of its own with its settings file and storage root.
start_engine() {  # namespace
    rm -rf "$work/engine"
    mkdir -p "$work/engine/Data" "$work/engine/storage"
    cp "$engine" "$work/engine/Corvane"
    printf '[SYSTEM]\r\nROOTDIR=%s/\r\nDISKSIZE=200000\r\nAUTOCLEAR=0\r\n' \
        "$work/engine/storage" >"$work/engine/Data/MavrelData.ini"
    ip netns exec "$1" "$work/engine/Corvane" 2>>"$out/engine.log" &
    pids+=($!)
}

# vsftpd: anonymous FTP whose pub/ takes uploads, overwrites and downloads.
start_ftp() {  # namespace address
    rm -rf "$work/ftp"
    mkdir -p "$work/ftp/root/pub" "$work/ftp/empty"
    chmod 555 "$work/ftp/root"
    chown ftp: "$work/ftp/root/pub"
    cat >"$work/ftp/vsftpd.conf" <<EOF
listen=YES
listen_ipv6=NO
listen_address=$2
listen_port=2121
background=NO
anonymous_enable=YES
local_enable=NO
no_anon_password=YES
write_enable=YES
anon_upload_enable=YES
anon_mkdir_write_enable=YES
anon_other_write_enable=YES
anon_world_readable_only=NO
anon_root=$work/ftp/root
ftp_username=ftp
nopriv_user=ftp
secure_chroot_dir=$work/ftp/empty
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
dirmessage_enable=NO
xferlog_enable=NO
connect_from_port_20=NO
max_clients=0
max_per_ip=0
EOF
    ip netns exec "$1" vsftpd "$work/ftp/vsftpd.conf" 2>>"$out/vsftpd.log" &
    pids+=($!)
}

# rsync daemon: one writable module, no chroot, no compression, no delta on the wire.
start_rsync() {  # namespace address
    rm -rf "$work/rsync"
    mkdir -p "$work/rsync/data"
    cat >"$work/rsync/rsyncd.conf" <<EOF
pid file = $work/rsync/rsyncd.pid
use chroot = false
uid = root
gid = root
[data]
    path = $work/rsync/data
    read only = false
EOF
    ip netns exec "$1" rsync --daemon --no-detach --address="$2" --port=8730 \
        --config="$work/rsync/rsyncd.conf" 2>>"$out/rsyncd.log" &
    pids+=($!)
}

wait_for() {  # namespace, description, command...
    local ns=$1 what=$2 i
    shift 2
    for i in $(seq 1 100); do
        if ip netns exec "$ns" "$@" >/dev/null 2>&1; then return 0; fi
        sleep 0.1
    done
    echo "cli_bench: $what did not come up" >&2
    exit 1
}

# Every client must have moved the data intact, or its time means nothing.
same() {  # original, copies...
    local original=$1 copy
    shift
    for copy in "$@"; do
        diff -r "$original" "$copy" >/dev/null || { echo "cli_bench: $copy differs from $original" >&2; exit 1; }
    done
}

# --- links -----------------------------------------------------------------------------

shaping=""
setup_loopback() {
    ip netns add "$ns_srv"
    ip netns exec "$ns_srv" ip link set lo up
    ns_client=$ns_srv server=127.0.0.1
}
setup_shaped() {
    ip netns add "$ns_srv"
    ip netns add "$ns_cli"
    ip netns exec "$ns_srv" ip link set lo up
    ip netns exec "$ns_cli" ip link set lo up
    if ! link_veth netem && ! link_delay_line; then
        echo "cli_bench: the delay line did not start (see $out/delay_link.log)" >&2
        link_veth tbf
    fi
    echo "cli_bench: shaped link: $shaping"
    ns_client=$ns_cli server=10.213.0.1
    local rtt
    rtt=$(ip netns exec "$ns_cli" ping -q -c 20 -i 0.01 "$server" | tail -1) ||
        { echo "cli_bench: no answer across the shaped link" >&2; exit 1; }
    echo "cli_bench: shaped link's round trip: $rtt"
}

# A veth pair, each end shaped by `tc qdisc ... $1`; fails (and leaves no pair) when this
# kernel lacks the qdisc.
link_veth() {  # netem | tbf
    ip netns exec "$ns_srv" ip link add rvzb0 type veth peer name rvzb1 netns "$ns_cli"
    ip netns exec "$ns_srv" ip addr add 10.213.0.1/24 dev rvzb0
    ip netns exec "$ns_cli" ip addr add 10.213.0.2/24 dev rvzb1
    ip netns exec "$ns_srv" ip link set rvzb0 up
    ip netns exec "$ns_cli" ip link set rvzb1 up
    local ns dev
    for ns in "$ns_srv:rvzb0" "$ns_cli:rvzb1"; do
        dev=${ns#*:} ns=${ns%%:*}
        if [ "$1" = netem ]; then
            if ! ip netns exec "$ns" tc qdisc add dev "$dev" root netem delay 0.2ms rate 1gbit limit 10000 2>/dev/null; then
                ip netns exec "$ns_srv" ip link del rvzb0
                return 1
            fi
            shaping="netem delay 0.2ms rate 1gbit on each end"
        else
            ip netns exec "$ns" tc qdisc add dev "$dev" root tbf rate 1gbit burst 128kb latency 5ms
            shaping="tbf rate 1gbit on each end, NO delay"
            shaping+=" (no sch_netem in this kernel, and the delay line did not start)"
        fi
    done
}

# Where netem is missing: a TUN device in each namespace and bench/delay_link between them,
# 0.2 ms each way at 1 Gbit/s (MTU 9000: see bench/README.md).
link_delay_line() {
    local relay="$build/bin/delay_link" i
    [ -x "$relay" ] || { echo "cli_bench: $relay missing" >"$out/delay_link.log"; return 1; }
    ip netns exec "$ns_srv" ip tuntap add dev rvzbt0 mode tun
    ip netns exec "$ns_cli" ip tuntap add dev rvzbt1 mode tun
    ip netns exec "$ns_srv" ip addr add 10.213.0.1/24 dev rvzbt0
    ip netns exec "$ns_cli" ip addr add 10.213.0.2/24 dev rvzbt1
    # Both up before the relay opens them: a write to a device still down fails.
    ip netns exec "$ns_srv" ip link set rvzbt0 up
    ip netns exec "$ns_cli" ip link set rvzbt1 up
    "$relay" --fifo --delay-ms 0.2 --rate-mbit 1000 --mtu 9000 \
        "$ns_srv:rvzbt0" "$ns_cli:rvzbt1" >"$out/delay_link.log" 2>&1 &
    relay_pid=$!
    for i in $(seq 1 50); do
        grep -q "ready" "$out/delay_link.log" && break
        kill -0 "$relay_pid" 2>/dev/null || break
        sleep 0.1
    done
    if ! grep -q "ready" "$out/delay_link.log"; then
        stop_relay
        ip netns exec "$ns_srv" ip link del rvzbt0 2>/dev/null || true
        ip netns exec "$ns_cli" ip link del rvzbt1 2>/dev/null || true
        return 1
    fi
    shaping="delay line (bench/delay_link over TUN, no sch_netem in this kernel):"
    shaping+=" 0.2 ms and 1 Gbit/s each way"
}

# --- one link --------------------------------------------------------------------------

run_link() {  # loopback | shaped
    local name=$1
    "setup_$name"
    start_engine "$ns_srv"
    start_ftp "$ns_srv" "$server"
    start_rsync "$ns_srv" "$server"

    local ravizo="$cli --server $server --user $user --password-file $work/password --quiet"
    wait_for "$ns_client" "the engine" $ravizo info
    ip netns exec "$ns_client" $ravizo register >/dev/null 2>&1 || true
    wait_for "$ns_client" "the account" $ravizo usage
    wait_for "$ns_client" "vsftpd" curl -s "ftp://$server:2121/pub/"
    wait_for "$ns_client" "rsyncd" rsync "rsync://$server:8730/data/"

    local disk="$work/engine/storage/$user/Disk"
    local ftp="ftp://$server:2121/pub" rs="rsync://$server:8730/data"
    local dst="$work/dst"
    mkdir -p "$dst"

    # curl config files: one curl process, one control connection, one data connection
    # per file, as an FTP client moves a folder.
    local up="$work/curl-up.cfg" down="$work/curl-down.cfg" f
    : >"$up"
    : >"$down"
    for f in "$src"/small/*; do
        f=${f##*/}
        printf 'upload-file = "%s"\nurl = "%s"\n' "$src/small/$f" "$ftp/small/$f" >>"$up"
        printf 'url = "%s"\noutput = "%s"\n' "$ftp/small/$f" "$dst/ftp/small/$f" >>"$down"
    done

    local hf=(ip netns exec "$ns_client" hyperfine --runs "$runs" --style basic)

    # Put: each run starts from an empty destination, written out first.
    "${hf[@]}" --export-json "$out/$name-big-put.json" --export-markdown "$out/$name-big-put.md" \
        --prepare "rm -f $disk/big; sync" \
        --prepare "rm -f $work/ftp/root/pub/big; sync" \
        --prepare "rm -f $work/rsync/data/big; sync" \
        -n ravizo-cli "$ravizo put $src/big /" \
        -n curl-ftp "curl -s -S -T $src/big $ftp/big" \
        -n rsync "rsync -a --whole-file $src/big $rs/"
    "${hf[@]}" --export-json "$out/$name-big-get.json" --export-markdown "$out/$name-big-get.md" \
        --prepare "rm -rf $dst/ravizo; mkdir -p $dst/ravizo; sync" \
        --prepare "rm -rf $dst/ftp; mkdir -p $dst/ftp; sync" \
        --prepare "rm -rf $dst/rsync; mkdir -p $dst/rsync; sync" \
        -n ravizo-cli "$ravizo get /big $dst/ravizo" \
        -n curl-ftp "curl -s -S -o $dst/ftp/big $ftp/big" \
        -n rsync "rsync -a --whole-file $rs/big $dst/rsync/"
    same "$src/big" "$dst"/{ravizo,ftp,rsync}/big
    rm -rf "$dst"/* "$disk/big" "$work/ftp/root/pub/big" "$work/rsync/data/big"

    "${hf[@]}" --export-json "$out/$name-small-put.json" --export-markdown "$out/$name-small-put.md" \
        --prepare "rm -rf $disk/small; sync" \
        --prepare "rm -rf $work/ftp/root/pub/small; sync" \
        --prepare "rm -rf $work/rsync/data/small; sync" \
        -n ravizo-cli "$ravizo put $src/small /" \
        -n curl-ftp "curl -s -S --ftp-create-dirs -K $up" \
        -n rsync "rsync -a --whole-file $src/small $rs/"
    "${hf[@]}" --export-json "$out/$name-small-get.json" --export-markdown "$out/$name-small-get.md" \
        --prepare "rm -rf $dst/ravizo; mkdir -p $dst/ravizo; sync" \
        --prepare "rm -rf $dst/ftp; mkdir -p $dst/ftp; sync" \
        --prepare "rm -rf $dst/rsync; mkdir -p $dst/rsync; sync" \
        -n ravizo-cli "$ravizo get /small $dst/ravizo" \
        -n curl-ftp "curl -s -S --create-dirs -K $down" \
        -n rsync "rsync -a --whole-file $rs/small $dst/rsync/"
    same "$src/small" "$dst"/{ravizo,ftp,rsync}/small
    rm -rf "$dst"/*

    stop_servers
    stop_relay
    remove_namespaces
}

links=$link
[ "$link" = both ] && links="loopback shaped"
for l in $links; do
    echo "cli_bench: === $l ==="
    run_link "$l"
done

# --- summary ---------------------------------------------------------------------------

python3 - "$out" "$big_mib" "$small_files" "$links" "$shaping" <<'EOF'
import json, os, sys
out, big_mib, small, links, shaping = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4].split(), sys.argv[5]
print()
print("| link | workload | client | mean s | ± s | MB/s | files/s | time ÷ ravizo-cli time |")
print("|---|---|---|---:|---:|---:|---:|---:|")
for link in links:
    for load in ("big", "small"):
        for way in ("put", "get"):
            path = os.path.join(out, f"{link}-{load}-{way}.json")
            if not os.path.exists(path):
                continue
            results = json.load(open(path))["results"]
            ravizo = next(r["mean"] for r in results if r["command"] == "ravizo-cli")
            for r in results:
                mb = (big_mib * 1048576 if load == "big" else small * 4096) / r["mean"] / 1e6
                files = (1 if load == "big" else small) / r["mean"]
                what = f"{big_mib} MiB {way}" if load == "big" else f"{small} x 4 KiB {way}"
                print(f"| {link} | {what} | {r['command']} | {r['mean']:.3f} | {r['stddev'] or 0:.3f} "
                      f"| {mb:.1f} | {files:.0f} | {r['mean'] / ravizo:.2f} |")
if "shaped" in links:
    print(f"\nshaped link: {shaping}")
    relay = os.path.join(out, "delay_link.log")
    if "delay line" in shaping and os.path.exists(relay):
        print(open(relay).read().rstrip())
EOF
echo "cli_bench: hyperfine exports in $out"
