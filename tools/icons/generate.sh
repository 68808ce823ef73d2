#!/bin/sh
# Renders the application icon (kestrune.svg) into the committed files under
# icons/. Not part of the build; run it after changing the drawing.
# Needs (Debian): librsvg2-bin (rsvg-convert), imagemagick (convert),
# icoutils (icotool), icnsutils (png2icns), python3.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/../../icons}
svg=$here/kestrune.svg
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

render() {  # size, output file: an 8-bit RGBA PNG
  rsvg-convert --width "$1" --height "$1" --format png --output "$work/raw.png" "$svg"
  convert "$work/raw.png" -strip "PNG32:$2"
}

mkdir -p "$out"
for size in 16 24 32 48 64 128 256 512; do
  render "$size" "$work/$size.png"
done

cp "$work/32.png" "$out/32x32.png"
cp "$work/128.png" "$out/128x128.png"
cp "$work/256.png" "$out/128x128@2x.png"

# Windows icon group: every size stored as a PNG image.
icotool --create --output "$out/icon.ico" \
  --raw="$work/16.png" --raw="$work/24.png" --raw="$work/32.png" \
  --raw="$work/48.png" --raw="$work/64.png" --raw="$work/256.png"

png2icns "$out/icon.icns" "$work/16.png" "$work/32.png" "$work/48.png" \
  "$work/128.png" "$work/256.png" "$work/512.png" >/dev/null

# The default window icon: raw RGBA, rows top to bottom, every pixel opaque
# (flattened onto white, so the curved corners are white).
convert "$work/32.png" -background white -alpha remove -alpha off -depth 8 \
  "rgba:$work/default.rgba"
python3 - "$work/default.rgba" "$out/default-32x32.rgba" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
if len(data) != 32 * 32 * 4:
    sys.exit(f"default icon: {len(data)} bytes, expected 4096")
if any(a != 255 for a in data[3::4]):
    sys.exit("default icon: a pixel is not opaque")
open(sys.argv[2], "wb").write(data)
PY
echo "icons written to $out"
