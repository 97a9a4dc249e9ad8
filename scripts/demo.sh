#!/usr/bin/env bash
# Installs what is missing, builds the tool and runs its main job, an update
# of every hub, on the built-in simulated PC.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" -DTLX_BUILD_TESTS=OFF
exec "$root/build/7316FWUpgradeTool" "$@"
