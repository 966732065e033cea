#!/usr/bin/env bash
# Runs a command on a virtual screen with a private session bus and an unlocked keyring, so that
# nothing waits for a password prompt nobody can see. Usage: scripts/with-desktop.sh CMD ARGS...
set -euo pipefail
if [ -z "${TRELLUNE_IN_DESKTOP:-}" ]; then
  export TRELLUNE_IN_DESKTOP=1
  exec xvfb-run -a -s '-screen 0 1280x800x24' dbus-run-session -- "$0" "$@"
fi
keyring_home=$(mktemp -d)
export XDG_DATA_HOME_KEYRING="$keyring_home"
eval "$(printf throwaway | HOME="$keyring_home" XDG_DATA_HOME="$keyring_home/data" gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
export GNOME_KEYRING_CONTROL="${GNOME_KEYRING_CONTROL:-}"
# GTK's own preferences (the file chooser's among them) would otherwise go to the settings service of
# the real home, outlive the run and meet the next test with what the last one chose.
export GSETTINGS_BACKEND=memory
exec "$@"
