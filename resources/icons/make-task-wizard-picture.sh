#!/usr/bin/env bash
# Draws the add-task wizard's side picture (165 x 370, 16 colours): a token's identity card,
# an arrow down, and the application windows a task starts. The PNG is kept in the
# repository; run this again only to change it. Needs ImageMagick.
set -euo pipefail
cd "$(dirname "$0")"

lines=()
for y in $(seq 2 4 368); do
    lines+=(-draw "line 0,$y 164,$y")
done

convert -size 165x370 xc:'#0b1f4a' \
    -stroke '#132b60' "${lines[@]}" \
    -fill none -stroke '#37d7f0' -strokewidth 2 \
    -draw 'roundrectangle 22,40 142,120 8,8' \
    -draw 'rectangle 34,54 66,104' \
    -strokewidth 1 -draw 'circle 50,72 50,64' -draw 'arc 38,82 62,104 180,360' \
    -draw 'line 78,60 130,60' -draw 'line 78,72 130,72' -draw 'line 78,84 118,84' -draw 'line 78,96 124,96' \
    -strokewidth 3 -draw 'line 82,140 82,196' -draw 'polyline 66,182 82,200 98,182' \
    -strokewidth 2 \
    -draw 'rectangle 18,222 118,300' -draw 'line 18,234 118,234' \
    -fill '#0b1f4a' -draw 'rectangle 46,250 146,328' -fill none -draw 'line 46,262 146,262' \
    -strokewidth 1 -draw 'line 56,276 126,276' -draw 'line 56,288 136,288' -draw 'line 56,300 112,300' \
    -draw 'rectangle 130,252 138,258' -draw 'rectangle 120,252 128,258' \
    -strip -colors 16 -define png:bit-depth=4 -define png:color-type=3 "PNG8:TASKWZD.png"
