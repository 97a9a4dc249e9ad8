#!/usr/bin/env bash
# Installs the Debian packages the Windows cross build and its tests under
# wine need, when missing: the mingw-w64 cross compiler (posix thread model),
# its tools (windres lives in binutils-mingw-w64, pulled in by the compiler),
# wine for running the tests, GoogleTest's sources (built with the cross
# compiler), the JSON library's headers, the 32-bit cross compiler (the
# 32-bit device console program) and Xvfb (the window tests).
set -euo pipefail
packages=(cmake make g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 wine googletest nlohmann-json3-dev
  g++-mingw-w64-i686-posix xvfb)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  start=$SECONDS
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  echo "install-win-deps: installed ${missing[*]} in $((SECONDS - start)) s"
fi
