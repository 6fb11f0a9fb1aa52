#!/usr/bin/env bash
# Draws the program's icons from plain shapes. The PNGs are kept in the repository; run this
# again only to change an icon. Needs ImageMagick.
set -euo pipefail
cd "$(dirname "$0")"

draw() {  # name size drawing...
    local name=$1 size=$2
    shift 2
    convert -size "${size}x${size}" xc:none "$@" -strip "PNG32:${name}.png"
}

card=(-fill '#f2f2f2' -stroke '#4a4a4a' -draw 'roundrectangle 1,3 14,12 2,2'
      -fill '#d8b23a' -stroke '#8a6d14' -draw 'rectangle 3,6 6,9')
cert=(-fill '#ffffff' -stroke '#5a5a5a' -draw 'rectangle 2,1 13,14'
      -stroke '#9a9a9a' -draw 'line 4,4 11,4' -draw 'line 4,6 11,6' -draw 'line 4,8 8,8')
key_icon() {  # name colour
    draw "$1" 16 -fill "$2" -stroke '#4a4a4a' -draw 'circle 5,8 5,4' -draw 'rectangle 8,7 15,9' \
        -draw 'rectangle 12,9 13,11' -fill '#ffffff' -draw 'circle 5,8 5,7'
}
card_with_badge() {  # name colour: the card with a round mark in its lower right corner
    draw "$1" 16 "${card[@]}" -fill "$2" -stroke '#3a3a3a' -draw 'circle 12,12 12,9'
}
light() {  # name top middle bottom (lamp colours)
    draw "$1" 32 -fill '#303030' -stroke '#101010' -draw 'roundrectangle 9,1 22,30 3,3' \
        -stroke '#101010' -fill "$2" -draw 'circle 15.5,6.5 15.5,3' \
        -fill "$3" -draw 'circle 15.5,15.5 15.5,12' -fill "$4" -draw 'circle 15.5,24.5 15.5,21'
}

draw MAIN 32 -fill '#f2f2f2' -stroke '#2f4f7f' -strokewidth 2 -draw 'roundrectangle 2,6 29,25 4,4' \
    -fill '#d8b23a' -stroke '#8a6d14' -strokewidth 1 -draw 'rectangle 6,11 12,18' \
    -stroke '#2f4f7f' -draw 'line 16,12 26,12' -draw 'line 16,16 26,16' -draw 'line 16,20 22,20'
draw CERT 16 "${cert[@]}" -fill '#c0392b' -stroke '#7b241c' -draw 'circle 11,11 11,9'
draw EXPCERT 16 "${cert[@]}" -fill '#c0392b' -stroke '#7b241c' -draw 'circle 11,11 11,8' \
    -stroke '#ffffff' -draw 'line 10,10 12,12' -draw 'line 12,10 10,12'
draw WARNCERT 16 "${cert[@]}" -fill '#f1c40f' -stroke '#8a6d14' -draw 'polygon 11,7 15,14 7,14'
draw WEXPCERT 16 "${cert[@]}" -fill '#e67e22' -stroke '#8a4a14' -draw 'polygon 11,7 15,14 7,14' \
    -stroke '#ffffff' -draw 'line 11,9 11,12'
key_icon PRIVKEY '#d8b23a'
key_icon PUBKEY '#58a55c'
key_icon SECRKEY '#8e8e8e'
draw DATA 16 -fill '#ffffff' -stroke '#5a5a5a' -draw 'polygon 3,1 10,1 13,4 13,14 3,14' \
    -fill none -draw 'polyline 10,1 10,4 13,4' -stroke '#4a7fbf' -draw 'line 5,7 11,7' -draw 'line 5,9 11,9' \
    -draw 'line 5,11 9,11'
draw SCARD 16 "${card[@]}"
card_with_badge SCARDEXP '#c0392b'
card_with_badge SCARDTSP '#3498db'
card_with_badge SCRDWEXP '#f1c40f'
draw EMPTYRDR 16 -fill '#5d6d7e' -stroke '#2c3e50' -draw 'roundrectangle 1,8 14,14 2,2' \
    -fill '#1b2631' -draw 'rectangle 4,8 11,9'
draw FULLRDR 16 -fill '#f2f2f2' -stroke '#4a4a4a' -draw 'rectangle 4,1 11,10' \
    -fill '#d8b23a' -stroke '#8a6d14' -draw 'rectangle 6,3 8,5' \
    -fill '#5d6d7e' -stroke '#2c3e50' -draw 'roundrectangle 1,8 14,14 2,2'
draw LOCKED 16 -fill none -stroke '#4a4a4a' -strokewidth 2 -draw 'arc 4,1 11,11 180,360' \
    -strokewidth 1 -fill '#d8b23a' -stroke '#8a6d14' -draw 'rectangle 3,7 12,14' -fill '#4a4a4a' -draw 'point 7,10'
draw COMPUTER 16 -fill '#aed6f1' -stroke '#2c3e50' -draw 'rectangle 1,2 14,11' \
    -fill '#2c3e50' -draw 'rectangle 6,12 9,13' -draw 'rectangle 4,14 11,14'
draw CHECK 16 -fill none -stroke '#1e8449' -strokewidth 3 -draw 'polyline 2,8 6,12 14,3'
draw CROSS 16 -fill none -stroke '#c0392b' -strokewidth 3 -draw 'line 3,3 13,13' -draw 'line 13,3 3,13'
draw WARNING 16 -fill '#f1c40f' -stroke '#8a6d14' -draw 'polygon 8,1 15,14 1,14' \
    -stroke '#000000' -draw 'line 8,5 8,10' -draw 'point 8,12'
draw RED 16 -fill '#e74c3c' -stroke '#7b241c' -draw 'circle 8,8 8,2'
draw GREEN 16 -fill '#2ecc71' -stroke '#1e8449' -draw 'circle 8,8 8,2'
draw YELLOW 16 -fill '#f1c40f' -stroke '#8a6d14' -draw 'circle 8,8 8,2'
light TLRED '#ff3030' '#4a4a4a' '#4a4a4a'
light TLYELLOW '#4a4a4a' '#ffd21f' '#4a4a4a'
light TLGREEN '#4a4a4a' '#4a4a4a' '#2fe060'
light TLOFF '#4a4a4a' '#4a4a4a' '#4a4a4a'

# The about box's built-in artwork (400 x 300): the program's texts are drawn in white from
# row 84 down, left-aligned, so everything from there down stays dark ground: the card sits in
# the top right corner and the rule between the two text blocks lies in the gap between them.
convert -size 300x400 gradient:'#1d3557-#2f4f7f' -rotate 90 \
    -fill '#d8b23a' -stroke '#8a6d14' -draw 'roundrectangle 300,16 380,76 6,6' \
    -fill '#f2f2f2' -stroke '#f2f2f2' -draw 'rectangle 300,31 380,38' \
    -fill none -stroke '#6f8fbf' -strokewidth 2 -draw 'line 12,135 388,135' \
    -strip PNG24:ABOUT.png

# The off-line PIN unlock wizard's side picture (165 x 370, 16 colours): on a dark blue ground
# with fine lines, the old PIN crossed out, an outlined arrow down and the new PIN below it.
side_lines=()
for y in $(seq 1 4 369); do side_lines+=(-draw "line 0,$y 164,$y"); done
convert -size 165x370 xc:'#0b1f4d' -stroke '#15306a' "${side_lines[@]}" \
    -font DejaVu-Sans-Bold -pointsize 40 -stroke none -fill '#ffffff' \
    -draw "text 30,95 '1234'" -draw "text 30,315 '1234'" \
    -stroke '#e0301e' -strokewidth 5 -draw 'line 22,88 142,60' -draw 'line 22,60 142,88' \
    -fill none -stroke '#ffffff' -strokewidth 3 -draw 'polygon 67,130 97,130 97,195 122,195 82,245 42,195 67,195' \
    -strokewidth 1 -colors 16 -strip -define png:bit-depth=4 -define png:color-type=3 PNG8:UNLOCKWIZARD.png
