#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing
# (python3 runs the include-boundary check; clang with its runtime libraries
# builds the fuzz targets).
set -euo pipefail
"$(dirname "$0")/apt-install.sh" cmake make g++ libgtest-dev libgmock-dev googletest libbenchmark-dev \
  nlohmann-json3-dev tmux python3 clang libclang-rt-dev
