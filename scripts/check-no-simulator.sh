#!/usr/bin/env bash
# The Windows program users get carries no simulator: its symbol table holds
# nothing of the simulated PC (namespace os::sim) and nothing of the JSON
# library (nlohmann) that only the simulator uses, and its bytes do not even
# name the simulator's environment variables (TLX_SIM_..., narrow or UTF-16).
# An environment variable left set on a station can then never turn a real
# run into a simulated one.
# The tests' program, built from the same code with the simulator, must show
# both, and the users' program the real backend (os::win32): so the check is
# known to see these symbols where they are, and a stripped program cannot
# pass it by showing nothing.
#   scripts/check-no-simulator.sh NM USERS_EXE SIMULATED_EXE
set -euo pipefail
nm=$1 users=$2 simulated=$3

symbols() { "$nm" --demangle "$1"; }
# The symbols of file $1 that match the extended regular expression $2.
matching() { symbols "$1" | grep -E "$2" || true; }
# Fails unless file $1 has at least one symbol matching $2.
expect_some() {
  if [ -z "$(matching "$1" "$2" | head -1)" ]; then
    echo "check-no-simulator: no symbol matching '$2' in $1: the check cannot see what it looks for" >&2
    exit 1
  fi
}

expect_some "$simulated" 'os::sim::'
expect_some "$simulated" 'nlohmann::'
expect_some "$users" 'os::win32::'
found=$(matching "$users" 'os::sim::|nlohmann::')
if [ -n "$found" ]; then
  echo "check-no-simulator: the users' program $users carries simulator code:" >&2
  head -20 <<<"$found" >&2
  echo "($(wc -l <<<"$found") symbols)" >&2
  exit 1
fi
# The variable names as the program would spell them: narrow and UTF-16LE.
names() { LC_ALL=C grep -caP 'TLX_SIM_|T\x00L\x00X\x00_\x00S\x00I\x00M\x00_' "$1" || true; }
if [ "$(names "$simulated")" = 0 ]; then
  echo "check-no-simulator: $simulated does not name TLX_SIM_: the check cannot see what it looks for" >&2
  exit 1
fi
if [ "$(names "$users")" != 0 ]; then
  echo "check-no-simulator: the users' program $users names the simulator's variables (TLX_SIM_...)" >&2
  exit 1
fi
echo "check-no-simulator: $users carries the real backend and no simulator"
