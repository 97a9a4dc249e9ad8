#!/usr/bin/env bash
# Installs those of the named Debian packages that are not installed yet,
# through apt, as root or with sudo. Leading options go to apt-get install.
#   scripts/apt-install.sh [apt-get install option...] package...
set -euo pipefail
options=()
while [[ ${1:-} == -* ]]; do
  options+=("$1")
  shift
done
missing=()
for p in "$@"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
((${#missing[@]})) || exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
start=$SECONDS
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${options[@]}" "${missing[@]}" >/dev/null
echo "apt-install: installed ${missing[*]} in $((SECONDS - start)) s"
