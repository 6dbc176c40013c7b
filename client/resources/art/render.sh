#!/usr/bin/env bash
# Renders the desktop client's images from the SVG sources beside this script
# into ../images (the ":/images/" set) and ../map (the map document's set).
#
# A developer tool, not a build step: the rendered PNGs and GIFs are checked in,
# so neither the build nor CI needs a renderer. Run it after editing a source
# and commit the sources together with what it wrote.
#
# Needs (Debian 12): rsvg-convert and ImageMagick
#     apt-get install librsvg2-bin imagemagick
#
# Usage: bash client/resources/art/render.sh [--sheet <contact-sheet.png>]
#   --sheet  also composes every image at its real size, each on the background
#            it is shown on, into one picture to look at.
set -euo pipefail

art=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
res=$(dirname "$art")
sheet=""
if [ "${1:-}" = "--sheet" ]; then sheet=${2:?"--sheet needs a file name"}; fi

RSVG=$(command -v rsvg-convert) || { echo "render.sh: rsvg-convert missing (apt-get install librsvg2-bin)" >&2; exit 1; }
# ImageMagick by full path: a wrapper of the same name earlier in PATH must not stand in for it.
CONVERT=/usr/bin/convert
MONTAGE=/usr/bin/montage
[ -x "$CONVERT" ] && [ -x "$MONTAGE" ] || { echo "render.sh: ImageMagick missing (apt-get install imagemagick)" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Colour swaps that turn one source into its variants.
WHITE_INK="#505050=#ffffff"        # dark glyphs for rows drawn on grey
WHITE_BLUE="#009bdb=#ffffff"       # side-menu glyphs for the selected (blue) row
WHITE_GREEN="#4fa33b=#ffffff"
LIGHT="#505050=#eeeeee #009bdb=#5ccbf5"   # map popup: light glyphs on its dark grey

# output | source | width x height | preview background | colour swaps
MANIFEST="
images/logo_tessal.png            logo_tessal            150x40  #464646
images/logo_tessal_vertical.png   logo_tessal_vertical   70x216  #464646
images/logo_ico_32x32.png         logo_mark              32x32   #ffffff
images/logo_ico_64x64_White.png   logo_tray              64x64   #8c8c8c
images/logo_ico_64x64_Yellow.png  logo_tray              64x64   #d8d8d8  #fefefe=#ffe7a3 #e0e0e0=#ffc547 #bcbcbc=#d99a16
images/logo_ico_64x64_Green.png   logo_tray              64x64   #d8d8d8  #fefefe=#c6e8a8 #e0e0e0=#92bd6c #bcbcbc=#5f9338
images/map.png                    menu_map               40x40   #353535
images/map_white.png              menu_map               40x40   #1b86b7  $WHITE_BLUE
images/connections.png            menu_connections       40x40   #353535
images/connections_white.png      menu_connections       40x40   #1b86b7  $WHITE_BLUE
images/devices.png                menu_devices           40x40   #353535
images/devices_white.png          menu_devices           40x40   #1b86b7  $WHITE_BLUE
images/networks.png               menu_networks          40x40   #353535
images/networks_white.png         menu_networks          40x40   #1b86b7  $WHITE_BLUE
images/gw_icon_1.png              menu_gateways          40x40   #353535
images/gw_icon_1_white.png        menu_gateways          40x40   #1b86b7  $WHITE_BLUE
images/users.png                  menu_users             40x40   #353535
images/users_white.png            menu_users             40x40   #1b86b7  $WHITE_BLUE
images/settings.png               menu_settings          40x40   #353535
images/settings_white.png         menu_settings          40x40   #1b86b7  $WHITE_BLUE
images/forbidden.png              forbidden              32x32   #ffffff
images/cancel.png                 cancel                 32x32   #ffffff
images/delete.png                 delete                 32x32   #ffffff
images/delete_White.png           delete                 32x32   #8c8c8c  $WHITE_INK
images/edit.png                   edit                   32x32   #ffffff
images/edit_White.png             edit                   32x32   #8c8c8c  $WHITE_INK
images/connect.png                connect                32x32   #ffffff
images/save.png                   save                   32x32   #ffffff
images/up.png                     up                     32x32   #ffffff
images/down.png                   down                   32x32   #ffffff
images/add.png                    add                    32x32   #ffffff
images/add_White.png              add                    32x32   #8c8c8c  $WHITE_GREEN
images/power.png                  power                  32x32   #ffffff
images/power_ing.png              power_ing              32x32   #ffffff
images/power_on.png               power_on               32x32   #ffffff
images/checked.png                checked                32x32   #ffffff
images/access.png                 access                 32x32   #009bdb
images/user.png                   user                   32x32   #8c8c8c
images/refresh.png                refresh                32x32   #646464
images/refresh_alert.png          refresh_alert          32x32   #787878
images/DropDownIcon.png           DropDownIcon           16x16   #464646
images/checkbox_unchecked.png     checkbox_unchecked     24x24   #ffffff
images/checkbox_checked.png       checkbox_checked       24x24   #ffffff
images/switch_off.png             switch_off             60x30   #464646
images/switch_on.png              switch_on              60x30   #464646
images/ic_desktop.png             dev_desktop            48x48   #ffffff
images/ic_hmi.png                 dev_hmi                48x48   #ffffff
images/ic_plc.png                 dev_plc                48x48   #ffffff
images/pcb_icon.png               dev_pcb                48x48   #ffffff
images/device_icon.png            dev_generic            48x48   #ffffff
images/gw_48x48.png               dev_gateway            48x48   #ffffff
images/unknown-dev.png            dev_unknown            48x48   #ffffff
images/subnet.png                 dev_subnet             48x48   #ffffff
images/web.png                    app_web                50x50   #ffffff
images/shared_folder_2.png        app_folder             50x50   #ffffff
images/ssh.png                    app_ssh                50x50   #ffffff
images/vnc.png                    app_vnc                50x50   #ffffff
images/rdp.png                    app_rdp                50x50   #ffffff
images/action.png                 app_action             50x50   #ffffff
map/gatewayMarker.png             marker_gateway         60x60   #d8e4cc
map/gatewayMarkerRed.png          marker_gateway_red     60x60   #d8e4cc
map/gatewayMarkerS.png            marker_gateway_small   32x32   #ffffff
map/userMarkerS.png               marker_user_small      32x32   #ffffff
map/subnets.png                   dev_subnet             24x24   #464646  $LIGHT
map/ic_desktop.png                dev_desktop            24x24   #464646  $LIGHT
map/ic_hmi.png                    dev_hmi                24x24   #464646  $LIGHT
map/ic_plc.png                    dev_plc                24x24   #464646  $LIGHT
map/pcb_icon.png                  dev_pcb                24x24   #464646  $LIGHT
map/device_icon.png               dev_generic            24x24   #464646  $LIGHT
map/gw_icon.png                   dev_gateway            24x24   #464646  $LIGHT
"
# Spinners: output | source | size | frames | delay (1/100 s) | preview background
ANIMATIONS="
images/loading.gif                spinner_loading        40   8  10  #464646
images/spinner_processing.gif     spinner_processing     128  12  8   #ffffff
"

# Writes the source with its colour swaps applied to $tmp/<name>.svg.
recolour() { # name source swaps...
    local name=$1 src=$2; shift 2
    local expr=()
    for swap in "$@"; do expr+=(-e "s/${swap%%=*}/${swap#*=}/Ig"); done
    if [ ${#expr[@]} -eq 0 ]; then cp "$art/$src.svg" "$tmp/$name.svg"; else sed "${expr[@]}" "$art/$src.svg" > "$tmp/$name.svg"; fi
}

tiles=()
n=0
while read -r out src size bg swaps; do
    [ -n "$out" ] || continue
    # shellcheck disable=SC2086 # the swaps are words on purpose
    recolour "$n" "$src" $swaps
    mkdir -p "$res/$(dirname "$out")"
    "$RSVG" -w "${size%x*}" -h "${size#*x}" "$tmp/$n.svg" -o "$tmp/$n.png"
    # Strip dates and other chunks that would change the file on every run.
    "$CONVERT" "$tmp/$n.png" -define png:exclude-chunks=date,time -strip "PNG32:$res/$out"
    if [ -n "$sheet" ]; then
        "$CONVERT" "$res/$out" -background "$bg" -flatten -set label "$(basename "$out")" "$tmp/tile$n.png"
        tiles+=("$tmp/tile$n.png")
    fi
    n=$((n + 1))
done <<< "$MANIFEST"

while read -r out src size frames delay bg; do
    [ -n "$out" ] || continue
    framefiles=()
    for ((k = 0; k < frames; k++)); do
        angle=$((k * 360 / frames))
        sed "s/rotate(0 /rotate($angle /" "$art/$src.svg" > "$tmp/f$k.svg"
        "$RSVG" -w "$size" -h "$size" "$tmp/f$k.svg" -o "$tmp/f$k.png"
        framefiles+=("$tmp/f$k.png")
    done
    # Opaque frames on the background they are shown on: a GIF has no soft edges.
    "$CONVERT" -delay "$delay" -loop 0 "${framefiles[@]}" -strip "$res/$out"
    if [ -n "$sheet" ]; then
        "$CONVERT" "$tmp/f0.png" -set label "$(basename "$out") ($frames frames)" "$tmp/tile$n.png"
        tiles+=("$tmp/tile$n.png")
    fi
    n=$((n + 1))
done <<< "$ANIMATIONS"

echo "render.sh: wrote $n images under $res"

if [ -n "$sheet" ]; then
    # Tall images get a band of their own, so the small ones sit close together.
    small=() large=()
    for t in "${tiles[@]}"; do
        if [ "$("$CONVERT" "$t" -format %h info:)" -gt 64 ]; then large+=("$t"); else small+=("$t"); fi
    done
    mkdir -p "$(dirname "$sheet")"
    "$MONTAGE" "${small[@]}" -background "#b4b4b4" -fill "#202020" -pointsize 10 \
        -tile 7x -geometry '150x64>+10+6' "$tmp/small.png"
    "$MONTAGE" "${large[@]}" -background "#b4b4b4" -fill "#202020" -pointsize 10 \
        -tile 7x -geometry '150x216>+10+6' "$tmp/large.png"
    "$CONVERT" "$tmp/large.png" "$tmp/small.png" -background "#b4b4b4" -append +repage "$sheet"
    echo "render.sh: contact sheet $sheet"
fi
