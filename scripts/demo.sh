#!/usr/bin/env bash
# Installs what is missing, builds the tool and runs its main job, an update
# of every hub, on the built-in simulated PC (two TLX508x hubs, one behind the
# other, at an older firmware; no filter driver yet). Afterwards it tells what
# the simulated PC went through that the dialog does not show: its restart.
# With TLX_SIM_STATE=<file> a second run starts from the PC the first one
# left: the hubs, powered off and on after the restart, run the new firmware.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" -DTLX_BUILD_TESTS=OFF

state=${TLX_SIM_STATE:-}
scratch=""
if [[ -z "$state" ]]; then
  scratch=$(mktemp -d)
  state="$scratch/pc.json"
fi
code=0
TLX_SIM_STATE="$state" "$root/build/7316FWUpgradeTool" "$@" || code=$?

restarts=$(grep -o '"restartCount": *[0-9]*' "$state" 2>/dev/null | grep -o '[0-9]*$' || echo 0)
echo "The tool ended with exit code $((code > 127 ? code - 256 : code))."
if [[ "$restarts" -gt 0 ]]; then
  echo "The simulated PC was restarted ($restarts restart(s) so far); the hubs load their new firmware at power-on."
fi
[[ -n "$scratch" ]] && rm -rf "$scratch"
exit "$code"
