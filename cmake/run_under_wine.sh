#!/bin/sh
# The emulator of the windows preset: runs one Windows program under wine.
# wine starts its background services with the first program of a session,
# and they inherit that program's standard output, so whoever reads it to the
# end (CTest, test discovery) would wait until the whole session is over.
# wineboot starts them apart, with nothing of ours open (about 0.15 s when
# they already run; `wineserver -p` keeps a session up between programs).
wineboot </dev/null >/dev/null 2>&1
exec wine "$@"
