#!/usr/bin/env bash
# Camera RAW developing beside LibRaw's dcraw_emu, one thread each: every
# layout that vep-bench can write, at 6000 x 4000 where the file sets the size
# (the camera's own size otherwise), developed to 8-bit RGB with the white
# balance from the picture's own averages (dcraw_emu -a), bilinear
# demosaicing (-q 0), the PPM written to tmpfs. With "half" both develop at
# half size (dcraw_emu -h). The two programs take turns, five runs each, so
# that both meet the same load; the median counts. Each figure counts the
# work: the time of a whole run (reading, developing, writing) less that of
# the same program starting up and refusing an empty file; the whole-run
# figures follow in brackets.
#   bash bench/raw.sh [path/to/vep-bench] [half]
# Needs Debian's libraw-bin. Build vep-bench in Release for figures.
set -euo pipefail

bench=${1:-build/release/bench/vep-bench}
half=${2:-}
work=$(mktemp -d /dev/shm/vep-raw-XXXXXX)
trap 'rm -rf "$work"' EXIT
export OMP_NUM_THREADS=1
ours_out=/dev/shm/vep-bench-raw.ppm theirs_out=$work/out.ppm

# One wall-clock run of a command that must write the file $1 ("-": may fail and writes
# nothing): its seconds, or "fail" when the file is missing (dcraw_emu reports a refused file
# and still ends with 0).
run() {
  local out=$1 s e ok=1
  shift
  [ "$out" = - ] || rm -f "$out"
  s=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || ok=0
  e=$(date +%s.%N)
  if [ "$out" != - ] && { [ "$ok" = 0 ] || [ ! -s "$out" ]; }; then echo fail; else echo "$e - $s" | bc -l; fi
}

median() { printf '%s\n' "$@" | sort -g | sed -n 3p; }

# Five turns of (ours, theirs); sets ours and theirs to the medians or "fail".
turns() {  # out-ours out-theirs -- ours... -- theirs...
  local oo=$1 to=$2 a=() b=() i
  shift 3
  while [ "$1" != -- ]; do a+=("$1"); shift; done
  shift
  b=("$@")
  local ta=() tb=()
  ours= theirs=
  for i in 1 2 3 4 5; do
    local x y
    x=$(run "$oo" "${a[@]}")
    y=$(run "$to" "${b[@]}")
    [ "$x" = fail ] && ours=fail
    [ "$y" = fail ] && theirs=fail
    ta+=("$x") tb+=("$y")
  done
  [ "$ours" = fail ] || ours=$(median "${ta[@]}")
  [ "$theirs" = fail ] || theirs=$(median "${tb[@]}")
}

rate() {  # megapixels, seconds or "fail", seconds to take off
  if [ "$2" = fail ]; then
    echo n/a
  else
    awk -v mp="$1" -v s="$2" -v b="${3:-0}" 'BEGIN { d = s - b; if (d < 1e-3) d = 1e-3; printf "%.1f", mp / d }'
  fi
}

# Start-up and refusal of an empty file, the same for every layout.
: >"$work/empty.raw"
turns - - -- "$bench" raw "$work/empty.raw" -- dcraw_emu -q 0 -a -Z "$theirs_out" "$work/empty.raw"
base_ours=$ours base_theirs=$theirs
echo "start-up: vep-bench $base_ours s, dcraw_emu $base_theirs s"

suffix=${half:+ half}
for layout in nikon nikon-compressed kodak-0 kodak-7 kodak-65000 kodak-yuv olympus leaf crw crw-low-bits foveon mrm \
              phase-one nucore sony fuji rollei; do
  file="$work/$layout.raw"
  info=$("$bench" raw-fixture "$layout" "$file")
  # "NAME: W x H, N bytes": the visible size the megapixels count.
  mp=$(echo "$info" | sed -E 's/.*: ([0-9]+) x ([0-9]+),.*/\1 \2/' | awk '{ printf "%.4f", $1 * $2 / 1e6 }')
  turns "$ours_out" "$theirs_out" -- "$bench" raw "$file" ${half:+half} -- \
    dcraw_emu -q 0 -a ${half:+-h} -Z "$theirs_out" "$file"
  echo "raw $layout$suffix: $(rate "$mp" "$ours" "$base_ours") Mpx/s, dcraw_emu: $(rate "$mp" "$theirs" "$base_theirs")" \
       "Mpx/s (whole runs $(rate "$mp" "$ours") / $(rate "$mp" "$theirs"))"
  rm -f "$file" "$theirs_out" "$ours_out"
done
