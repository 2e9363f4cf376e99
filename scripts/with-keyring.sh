#!/usr/bin/env bash
# Inside a D-Bus session: starts an unlocked keyring with the secrets component, then runs "$@".
set -euo pipefail
eval "$(printf 'halvane-test\n' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK 2>/dev/null || true
exec "$@"
