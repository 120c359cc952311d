#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, if missing.
set -euo pipefail
# The build (ISA-L for the CRC, pkgconf to find it); the manual page
# check (groff); the Debian package (dpkg-dev for dpkg-shlibdeps, file for
# CPack, lintian to check it); the Samba test.
packages=(cmake make g++ libgtest-dev libgmock-dev zlib1g-dev libisal-dev pkgconf
  groff-base dpkg-dev file lintian samba smbclient)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
