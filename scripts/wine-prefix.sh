# Sourced by the Windows test scripts: a wine prefix of this run's own in
# WINEPREFIX (below TMPDIR), quiet wine without its Mono and Gecko
# installers, and a clean-up at exit that ends the prefix's wine server and
# removes the prefix.
#   source scripts/wine-prefix.sh <name>
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine_prefix_cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap wine_prefix_cleanup EXIT
