#!/usr/bin/env bash
# Installs the Debian packages the build, the game and the tests need.
# Idempotent and quiet: only missing packages are installed. Installing needs
# root: run it as root, or as a user who may use sudo.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build ccache pkg-config git lld
  libgtest-dev libgmock-dev libbenchmark-dev rapidjson-dev clang
  libsdl2-dev libx11-dev libxext-dev libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
  libplist-dev libpng-dev libjpeg62-turbo-dev libfreetype-dev
  libopenal-dev libsndfile1-dev libssl-dev libcurl4-openssl-dev ca-certificates
  zlib1g-dev libxml2-dev uthash-dev libcpp-httplib-dev duktape-dev
  libwpewebkit-1.1-dev libwpebackend-fdo-1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-gl
  fonts-dejavu-core fonts-dejavu-extra fonts-liberation2
  xvfb xauth xdotool
)
if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
  echo "scripts/deps.sh: this script installs Debian packages with apt-get, which this system lacks." >&2
  echo "Install these packages (or their equivalents) by hand: ${PKGS[*]}" >&2
  exit 1
fi
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "scripts/deps.sh: missing Debian packages: ${missing[*]}" >&2
    echo "Installing them needs root, and sudo is not installed. Run this once as root, then try again:" >&2
    echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  SUDO=(sudo)
fi
echo "Installing: ${missing[*]}"
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
