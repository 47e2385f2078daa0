#!/bin/sh
# Idle memory of an engine binary: started on an empty storage root, measured after 3 s.
# Usage: bench/idle_rss.sh build/default/bin/Corvane   (inside unshare -n when 11436 is taken)
exe=$1
d=$(mktemp -d)
cp "$exe" "$d/Corvane"; mkdir "$d/Data"
printf '[SYSTEM]\r\nROOTDIR=%s/storage/\r\nDISKSIZE=512\r\n' "$d" > "$d/Data/MavrelData.ini"
"$d/Corvane" 2>/dev/null & pid=$!
sleep 3
grep -E 'VmRSS|VmHWM' /proc/$pid/status | tr '\n' ' '; echo
kill $pid; wait $pid 2>/dev/null; rm -rf "$d"
