#!/bin/sh
# Starts the demo of this unpacked archive from any folder; arguments go to the program.
# The program finds its libraries in lib/ and its data in share/orlunde/ by itself.
here=$(dirname "$(readlink -f "$0")")
exec "$here/bin/orlunde" "$@"
