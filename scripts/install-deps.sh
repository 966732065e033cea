#!/usr/bin/env bash
# Installs what building and testing need on a fresh Debian 12 machine; does nothing that is already done.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev nlohmann-json3-dev libcurl4-openssl-dev libbrotli-dev brotli
  libsecret-1-dev gnome-keyring libsecret-tools libarchive-dev libsodium-dev minisign openssl curl
  libgtest-dev libgmock-dev glib-networking libglib2.0-bin
  xvfb xauth dbus dbus-x11 webkit2gtk-driver chromium libxml2-utils qpdf poppler-utils xclip x11-utils
  fonts-noto-cjk
  x11-utils python3 libx11-6 xdotool
  python3-gi gir1.2-gtk-3.0 gir1.2-atspi-2.0 libxtst6
  librsvg2-common librsvg2-bin  # the build renders the icon; the tests render it again to compare
)
missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
# node and npm may come from elsewhere than Debian's packages; only install them when absent.
command -v node >/dev/null && command -v npm >/dev/null || missing+=(nodejs npm)

# Another install (an unattended upgrade, a second checkout's set-up) may hold the package manager's
# locks: wait for them, up to half an hour, instead of failing.
lock_wait=1800
apt_get() {
  local out status end=$((SECONDS + lock_wait))
  while true; do
    status=0
    out=$($sudo_cmd env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=$lock_wait "$@" 2>&1) || status=$?
    if ((status == 0)); then return 0; fi
    if grep -qiE 'could not get lock|unable to lock|is another process using it' <<<"$out" && ((SECONDS < end)); then
      echo "Waiting for another package install to finish..." >&2
      sleep 5
      continue
    fi
    printf '%s\n' "$out" >&2
    return "$status"
  done
}

sudo_cmd=""; [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm ci only when the lock file changed since the last install.
stamp=node_modules/.trellune-lock
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json "$stamp"
fi

# The import tests read outline files that nobody here wrote; they are gathered here, once, so that
# no test needs a package registry while it runs. Downloading a package needs the package lists.
if [ ! -f build/samples/.complete ]; then
  apt-cache show liferea-data >/dev/null 2>&1 || apt_get update -qq
  scripts/fetch-samples.sh build/samples
fi
