#!/bin/sh
# Takes the screenshots of docs/screenshots in Chinese and English. Run from the worktree
# root after building the default preset: tests/client/ui/shoot.sh
set -e
bin=build/default/bin
for pair in Chinese:zh English:en; do
    lang=${pair%%:*}
    tag=${pair##*:}
    unshare -n sh -c "ip link set lo up && xvfb-run -a -s '-screen 0 1024x768x24' \
        $bin/ui_screenshots $bin/LANGUAGE/$lang.lng docs/screenshots $tag"
done
