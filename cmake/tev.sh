#!/bin/sh
# tev: starts the editor installed beside this command, also when it is
# reached through a link.
here=$(dirname "$(readlink -f "$0" 2>/dev/null || echo "$0")")
exec "$here/tev386" "$@"
