#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and a run need, then the front end's
# npm packages. Quiet when everything is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libfmt-dev libasio-dev libbrotli-dev brotli
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev libx11-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev zlib1g-dev
  xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools weston
  chromium xdotool openbox xsettingsd
  g++-mingw-w64-x86-64-posix wine64 googletest
  clang libclang-rt-14-dev
  nginx aria2 python3
  openjdk-17-jdk-headless
  nodejs npm
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# A newer Node.js from elsewhere also serves.
if command -v node >/dev/null && command -v npm >/dev/null; then
  missing=("${missing[@]/nodejs}"); missing=("${missing[@]/npm}")
fi
read -r -a missing <<<"${missing[*]:-}"

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Locales the tests start programs under: an 8-bit one and the UTF-8 form of the same language.
locale -a | grep -qx 'ru_RU.koi8r' || localedef -i ru_RU -f KOI8-R ru_RU.KOI8-R
locale -a | grep -qx 'ru_RU.utf8' || localedef -i ru_RU -f UTF-8 ru_RU.UTF-8

if [[ -f ui/package-lock.json ]]; then
  if [[ ! -d ui/node_modules ]] || [[ ui/package-lock.json -nt ui/node_modules/.package-lock.json ]]; then
    (cd ui && npm ci --no-audit --no-fund --loglevel=error)
  fi
fi
