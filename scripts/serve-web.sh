#!/usr/bin/env bash
# Serves the browser build (scripts/build-web.sh) on this machine only and prints its address.
# Usage: serve-web.sh [PORT]  (default 8000; 0 picks a free port)
set -euo pipefail
cd "$(dirname "$0")/.."
port="${1:-8000}"
site="$PWD/build/web"
if [ ! -f "$site/index.html" ]; then
    echo "No site in $site: build it first with scripts/build-web.sh" >&2
    exit 1
fi
exec python3 -u -c '
import ctypes, http.server, signal, sys
site, port = sys.argv[1], int(sys.argv[2])
# Ends with whatever started it (a terminal, a test), however that ends: never left behind.
PR_SET_PDEATHSIG = 1
ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
class Site(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *arguments, **options):
        super().__init__(*arguments, directory=site, **options)
    def log_message(self, *arguments):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Site)
print(f"Serving Kaleidor at http://127.0.0.1:{server.server_address[1]}/ (Ctrl+C stops)")
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
' "$site" "$port"
