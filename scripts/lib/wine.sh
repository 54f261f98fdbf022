# Sourced by the scripts that run Windows programs under Wine.
# wine_prefix PREFIX: every later Wine command uses PREFIX, made on first use, with Wine's own
# chatter silenced (the programs' output is not) and without the .NET and HTML engines that a new
# prefix would otherwise offer to install.
wine_prefix() {
  export WINEPREFIX="$1" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot -i </dev/null >/dev/null 2>&1 || true
  fi
}
