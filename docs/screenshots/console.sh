#!/bin/sh
# Takes console.png: a cold start of ServerConsole beside the engine under Xvfb. Run as
# root from the repository root after a default build. The private PID and network
# namespaces hide engines of other runs, so the console really starts its own.
#   unshare -n -p -f --mount-proc sh -c 'xvfb-run -a -s "-screen 0 640x520x24" docs/screenshots/console.sh'
set -eu
ip link set lo up
out=$(pwd)/docs/screenshots/console.png
demo=$(mktemp -d /tmp/console-XXXX)
mkdir -p "$demo/Data" "$demo/storage"
cp build/default/bin/Corvane build/default/bin/ServerConsole "$demo/"
printf '[SYSTEM]\r\nROOTDIR=%s/storage/\r\nDISKSIZE=512\r\nAUTOCLEAR=30\r\n' "$demo" >"$demo/Data/MavrelData.ini"
"$demo/ServerConsole" &
console=$!
sleep 3
# Without a notification area the console shows its window at 50,50.
import -window root -crop 397x402+50+50 +repage "$out"
kill "$console"
rm -rf "$demo"
