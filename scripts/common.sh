# Shared by scripts/run and scripts/test: installs what is missing and builds.
# shellcheck shell=bash
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${ZAZUR_BUILD_DIR:-$ROOT/build}"

# Debian 12 packages needed to build, test and run Zazur.
PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-multimedia-dev libqt6opengl6-dev
  libgl-dev libglx-dev libxkbcommon-dev libxcb1-dev libxcb-xinput-dev libxcb-xtest0-dev libgl1-mesa-dri
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libssl-dev openssl libsqlite3-dev libzstd-dev libqrencode-dev libsecret-1-dev gnome-keyring libicu-dev
  clang-16 libclang-rt-16-dev llvm-16
  fonts-inter fonts-material-design-icons-iconfont adwaita-icon-theme
  xvfb xauth dbus dbus-x11 xdg-utils sound-theme-freedesktop
  ffmpeg libheif-examples zbar-tools
  qt6-image-formats-plugins pulseaudio pulseaudio-utils libpulse-dev libxcb1-dev
  avahi-daemon avahi-utils
  libopencv-dev libopencv-contrib-dev libpam0g-dev opencv-doc libpam-wrapper
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  libxcb-xfixes0-dev libxcb-shape0-dev x11-xserver-utils xcompmgr openbox
)
# npm fetches the face models; a machine with its own Node.js build already
# has it (and Debian's npm package would conflict with that build).
if ! command -v npm >/dev/null; then PACKAGES+=(npm); fi

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
  "$ROOT/scripts/fetch-face-models"
  "$ROOT/scripts/fetch-place-names"
}

build() {
  local build_type="${1:-RelWithDebInfo}"
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" >/dev/null
  cmake --build "$BUILD_DIR" --parallel "$(nproc)"
}
