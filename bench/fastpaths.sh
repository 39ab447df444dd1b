#!/usr/bin/env bash
# The blur and fast-resampling figures of vep-bench beside libvips and
# ImageMagick on the same pixels, one thread each, median of five runs.
# Each peer's time is that of its command minus the same command without the
# operation (reading the input alone), so both sides count the work itself.
#   bash bench/fastpaths.sh [path/to/vep-bench]
# Needs Debian's libvips-tools and imagemagick. Build vep-bench in Release for figures.
set -euo pipefail

bench=${1:-build/release/bench/vep-bench}
work=$(mktemp -d "${TMPDIR:-/tmp}/vep-fastpaths-XXXXXX")
trap 'rm -rf "$work"' EXIT
export VIPS_CONCURRENCY=1 MAGICK_THREAD_LIMIT=1
convert=/usr/bin/convert  # the package's own, whatever else is on the path

# Median of five wall-clock runs of a command, in seconds.
median() {
  local t=()
  for _ in 1 2 3 4 5; do
    local s e
    s=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    e=$(date +%s.%N)
    t+=("$(echo "$e - $s" | bc -l)")
  done
  printf '%s\n' "${t[@]}" | sort -g | sed -n 3p
}

# name, megapixels, baseline command (in an array), command
figure() {
  local name=$1 mp=$2 base=$3 op=$4
  local tb to
  tb=$(eval "median $base")
  to=$(eval "median $op")
  awk -v n="$name" -v mp="$mp" -v b="$tb" -v o="$to" \
    'BEGIN { d = o - b; if (d < 1e-6) d = 1e-6; printf "%s: %.6g Mpix/s\n", n, mp / d }'
}

# Blur of a 6000 x 4000 grey plane.
"$bench" blur --write-input "$work/blur.pgm" | tee "$work/blur.txt"
mp=24
while read -r _ _ radius _ _ kernel; do
  radius=${radius%:}
  # Equal taps: libvips cuts its mask where the Gaussian falls below min-ampl
  # of its peak; ours ends where a weight rounds to 0 out of 65536.
  ampl=$(echo "$radius * sqrt(8 * a(1)) / 131072" | bc -l)
  figure "vips_gaussblur_r$radius" $mp "vips copy $work/blur.pgm $work/out.v" \
    "vips gaussblur $work/blur.pgm $work/out.v $radius --min-ampl $ampl"
  figure "imagemagick_blur_r$radius" $mp "$convert $work/blur.pgm null:" \
    "$convert $work/blur.pgm -blur ${kernel}x$radius null:"
done < <(grep '^# radius' "$work/blur.txt")

# Fast resampling of 24-bit pictures, shrinking and enlarging.
for f in fastlinear bilinear bicubic; do
  "$bench" resize-fast $f --write-input "$work/rs.ppm"
done
for c in "6000 4000 1500 1000 0.25" "1600 1200 3200 2400 2"; do
  read -r w h dw dh scale <<<"$c"
  in="$work/rs-${w}x${h}.ppm"
  mp=$(echo "$w * $h / 1000000" | bc -l)
  tag="${w}x${h}_to_${dw}x${dh}"
  figure "vips_resize_linear_$tag" "$mp" "vips avg $in" "vips resize $in $work/out.v $scale --kernel linear"
  figure "imagemagick_triangle_$tag" "$mp" "$convert $in null:" "$convert $in -filter Triangle -resize ${dw}x${dh}! null:"
  figure "imagemagick_scale_$tag" "$mp" "$convert $in null:" "$convert $in -scale ${dw}x${dh}! null:"
done
