#!/usr/bin/env bash
# Draws the side pictures of the browser and Entrust installer dialogs (164 x 314) from plain
# shapes. The PNGs are kept in the repository; run this again only to change a picture.
# Needs ImageMagick.
set -euo pipefail
cd "$(dirname "$0")"

side() {  # name top-colour bottom-colour drawing...
    local name=$1 top=$2 bottom=$3
    shift 3
    convert -size 164x314 "gradient:${top}-${bottom}" "$@" -strip "PNG32:${name}.png"
}

# A token: a card with its chip, shared by both pictures.
token=(-fill '#f2f2f2' -stroke '#2f4f7f' -strokewidth 3 -draw 'roundrectangle 32,200 132,264 8,8'
       -fill '#d8b23a' -stroke '#8a6d14' -strokewidth 2 -draw 'rectangle 46,220 70,242')

# The browser installer: a globe over the token.
side BROWSERSIDE '#2f4f7f' '#9fb8d8' "${token[@]}" \
    -fill none -stroke '#ffffff' -strokewidth 3 -draw 'circle 82,100 82,50' \
    -draw 'ellipse 82,100 22,50 0,360' -draw 'line 32,100 132,100' \
    -draw 'ellipse 82,78 44,8 0,360' -draw 'ellipse 82,122 44,8 0,360'

# The Entrust installer: a padlock over the token.
side ENTRUSTSIDE '#3f5f3f' '#b8d8a8' "${token[@]}" \
    -fill none -stroke '#ffffff' -strokewidth 8 -draw 'arc 52,40 112,120 180,360' \
    -fill '#ffffff' -stroke '#ffffff' -strokewidth 1 -draw 'roundrectangle 42,80 122,150 6,6' \
    -fill '#3f5f3f' -draw 'circle 82,108 82,100' -draw 'rectangle 79,108 85,132'
