#!/usr/bin/env bash
# Installs what the launcher's builds and tests need, from Debian's packages and npm.
# Idempotent and cheap: when everything is present it only checks and returns.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  g++ cmake ninja-build pkg-config git
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64
  googletest nlohmann-json3-dev libcpp-httplib-dev dpkg-dev
  libcurl4-openssl-dev libssl-dev libgtk-3-dev libwebkit2gtk-4.1-dev
  chromium xvfb xauth curl time
  ccache jq bubblewrap dbus-daemon
  trayer xdotool x11-utils x11-apps imagemagick
  mesa-vulkan-drivers libvulkan1 libvulkan-dev
  libx11-dev libxtst-dev libxkbcommon-dev libsecret-1-dev gnome-keyring dbus-x11 openbox
)
command -v node >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# cpp-httplib: Debian's binary package ships only the declarations (the code is in a shared
# library for Linux), which the MinGW build cannot use. The complete single header comes from
# Debian's source package of the very same version, with Debian's patches applied. A private
# source list keeps the machine's apt configuration untouched.
httplib_dir=/usr/local/share/ironvale/cpp-httplib
httplib_version=$(dpkg-query -W -f='${Version}' libcpp-httplib-dev)
if [ ! -f "$httplib_dir/httplib.h" ] || [ "$(cat "$httplib_dir/VERSION" 2>/dev/null)" != "$httplib_version" ]; then
  echo "setup: unpacking cpp-httplib $httplib_version from Debian's source package"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/lists/partial"
  # The machine's own archives, asked for sources instead of binaries.
  mkdir -p "$work/parts"
  [ -f /etc/apt/sources.list ] && sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$work/parts/main.list"
  for f in /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && sed -n 's/^deb /deb-src /p' "$f" >"$work/parts/$(basename "$f")"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$work/parts/$(basename "$f")"
  done
  apt_src=(apt-get -qq -o APT::Sandbox::User=root -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/parts" -o Dir::State::Lists="$work/lists")
  "${apt_src[@]}" update
  (cd "$work" && "${apt_src[@]}" source "cpp-httplib=$httplib_version" >/dev/null 2>&1)
  src=$(find "$work" -maxdepth 2 -name httplib.h -path "*cpp-httplib-*" | head -n1)
  [ -n "$src" ] || { echo "setup: cpp-httplib's source has no httplib.h" >&2; exit 1; }
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" mkdir -p "$httplib_dir"
  "${sudo_cmd[@]}" cp "$src" "$httplib_dir/httplib.h"
  echo "$httplib_version" | "${sudo_cmd[@]}" tee "$httplib_dir/VERSION" >/dev/null
  rm -rf "$work"
  trap - EXIT
fi

# The page's packages, only when the lock file changed since the last install.
if [ -f ui/package-lock.json ]; then
  stamp=ui/node_modules/.ironvale-lock-stamp
  if [ ! -f "$stamp" ] || ! cmp -s ui/package-lock.json "$stamp"; then
    echo "setup: installing the page's npm packages"
    npm ci --prefix ui --no-audit --no-fund >/dev/null
    cp ui/package-lock.json "$stamp"
  fi
fi
