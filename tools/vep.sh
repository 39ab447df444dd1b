#!/usr/bin/env bash
# Set-up, build and run on a Debian machine.
#   bash tools/vep.sh run    install what is missing, build in Release, start the renamer
#   bash tools/vep.sh test   install what is missing, build with sanitizers (warnings are errors), run all tests
set -euo pipefail

cmd=${1:-run}
shift || true
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(
  # build
  cmake
  ninja-build
  g++
  pkg-config
  ccache
  qt6-base-dev
  libgl-dev
  fonts-dejavu-core
  libjpeg62-turbo-dev
  libpng-dev
  zlib1g-dev
  libopenjp2-7-dev
  libjxr-dev
  libcurl4-openssl-dev
  liblcms2-dev
  # the embedded coated-press CMYK profile: Fogra's characterisation data and ArgyllCMS to build it
  icc-profiles-free
  argyll
  libgtest-dev
  libgmock-dev
  # independent tools the tests compare against
  libjpeg-turbo-progs
  libtiff-tools
  libimage-exiftool-perl
  libraw-bin
  pngcheck
  netpbm
  giflib-tools
  libopenjp2-tools
  libjxr-tools
  dcmtk
  imagemagick
  ffmpeg
  libwmf-bin
  liblcms2-utils
  colord-data
  ghostscript
  poppler-utils
  qpdf
  # a locale with a decimal comma for the number-text tests (its sources; localedef compiles it below)
  locales
  # peers of the write-back and scan benchmarks
  exiv2
  jhead
  # the renamer's run on a real X server: the server, the mouse and keyboard, the window's pictures
  xvfb
  xdotool
  libx11-dev
)

install_missing() {
  local missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# A locale whose decimal separator is a comma, compiled into the build folder (a fresh machine has none
# installed), for the tests that number texts do not depend on the locale; its folder is handed to them
# in VEP_TEST_LOCALES, which they put in LOCPATH while they use it.
comma_locale() {
  local folder=$1/locales
  if [ ! -f "$folder/de_DE.UTF-8/LC_NUMERIC" ]; then
    mkdir -p "$folder"
    # localedef exits with 1 after mere warnings, the locale written all the same.
    localedef -i de_DE -f UTF-8 "$folder/de_DE.UTF-8" || [ -f "$folder/de_DE.UTF-8/LC_NUMERIC" ] || {
      echo "vep.sh: the locale de_DE.UTF-8 for the tests cannot be compiled into $folder" >&2
      exit 1
    }
  fi
  export VEP_TEST_LOCALES=$folder
}

jobs=$(nproc 2>/dev/null || echo 2)
# Let ccache share results between checkouts in different folders.
export CCACHE_BASEDIR="$top" CCACHE_NOHASHDIR=1

case "$cmd" in
  run)
    install_missing
    cmake -S "$top" -B "$top/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEP_TESTS=OFF
    cmake --build "$top/build/release" --target vep-renamer -j "$jobs"
    exec "$top/build/release/app/vep-renamer" "$@"
    ;;
  test)
    install_missing
    # Line tables (-g1) are all a sanitizer's report needs for its stack traces, and they build a
    # quarter faster than full debugging information.
    cmake -S "$top" -B "$top/build/test" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
          -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DVEP_SANITIZE=ON -DVEP_WERROR=ON
    cmake --build "$top/build/test" -j "$jobs"
    comma_locale "$top/build/test"
    export QT_QPA_PLATFORM=offscreen
    ctest --test-dir "$top/build/test" --output-on-failure --timeout 600 -j "$jobs"
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
