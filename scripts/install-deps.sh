#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent: asks apt
# only for what is missing, and refreshes the package lists once, only then.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build
  nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev libssl-dev libzip-dev libisal-dev libarchive-dev libbrotli-dev libsodium-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libcpp-httplib-dev
  clang-format-19 clang-tidy-19
  nodejs npm
  xvfb xauth dbus dbus-x11 webkit2gtk-driver xdotool x11-utils
  minisign python3 zip unzip libarchive-tools librsvg2-bin
  libayatana-appindicator3-1
  chromium fonts-noto-color-emoji
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    # A tool that is already on PATH from elsewhere (node, npm) counts as present.
    case "$p" in
      nodejs) command -v node >/dev/null 2>&1 && continue ;;
      npm) command -v npm >/dev/null 2>&1 && continue ;;
    esac
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
