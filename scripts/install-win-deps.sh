#!/usr/bin/env bash
# Installs the Debian packages the Windows cross build and its tests under
# wine need, when missing: the mingw-w64 cross compiler (posix thread model),
# its tools (windres and nm, the latter for the check that the users' program
# carries no simulator, live in binutils-mingw-w64-x86-64),
# wine for running the tests, GoogleTest's sources (built with the cross
# compiler), the JSON library's headers, the 32-bit cross compiler (the
# 32-bit device console program) and Xvfb (the window tests).
set -euo pipefail
"$(dirname "$0")/apt-install.sh" --no-install-recommends cmake make g++-mingw-w64-x86-64-posix mingw-w64-tools \
  binutils-mingw-w64-x86-64 wine64 wine googletest nlohmann-json3-dev g++-mingw-w64-i686-posix xvfb
