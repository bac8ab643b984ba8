#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Kelmir needs.
# Idempotent: packages already present are left alone. Runs as root (or via sudo).
set -euo pipefail

packages=(
  # toolchain and build
  build-essential cmake ninja-build ccache pkg-config git
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # platform layers
  libsqlite3-dev sqlite3 libcurl4-openssl-dev libxml2-dev libxml2-utils libxslt1-dev
  zlib1g-dev libminizip-dev uuid-dev
  # test peers and independent readers used by tests
  python3 openssl tzdata locales
)

# Each area of the project lists its further packages in scripts/packages/*.txt
# (one package a line, # starts a comment).
here="$(cd "$(dirname "$0")" && pwd)"
for list in "$here"/packages/*.txt; do
  [ -f "$list" ] || continue
  while read -r line; do
    line="${line%%#*}"
    for p in $line; do packages+=("$p"); done
  done < "$list"
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
echo "deps: installing ${missing[*]}"
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
