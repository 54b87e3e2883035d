#!/usr/bin/env bash
# The picture limits under load, end to end on 127.0.0.1 (nothing leaves the
# machine): runs the program once on a page served here and prints its peak
# memory and wall time (from /usr/bin/time -v) and its warnings.
#
#   bench/picture_limits.sh memory  [path/to/inkfold]
#       a page of sixteen 7000 × 7000 16-bit RGBA PNGs, each a flat colour
#       (about 384 KB on the wire, 392 MB of 16-bit samples).
#   bench/picture_limits.sh trickle [path/to/inkfold] [pictures]
#       a page of that many pictures (64 by default), each sending its head
#       at once and then one byte a second.
#
# The program defaults to build/inkfold, the Release build of scripts/build.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:?usage: picture_limits.sh memory|trickle [inkfold] [pictures]}
bin=${2:-$here/build/inkfold}
count=${3:-64}
[ -x "$bin" ] || { echo "no program at $bin (run scripts/build)" >&2; exit 2; }

work=$(mktemp -d)
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

python3 - "$mode" "$count" "$work/port" <<'PY' &
import http.server, os, socketserver, struct, sys, time, zlib

mode, count, port_file = sys.argv[1], int(sys.argv[2]), sys.argv[3]

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

def flat_png16(w, h, rgba):
    """A 16-bit RGBA PNG of one colour: the first row filtered Sub, the rest Up, so all but 8 bytes are zeros."""
    first = b"\x01" + b"".join(struct.pack(">H", v) for v in rgba) + bytes(8 * (w - 1))
    other = b"\x02" + bytes(8 * w)
    z = zlib.compressobj(9)
    parts = [z.compress(first)] + [z.compress(other) for _ in range(h - 1)] + [z.flush()]
    ihdr = struct.pack(">IIBBBBB", w, h, 16, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", b"".join(parts)) + chunk(b"IEND", b"")

def article(sources):
    para = ("<p>The tide went out early that morning, and the pools along the reef filled with small fish, crabs "
            "and anemones that waited in the warm water for the sea to return.</p>")
    body = "<h1>Notes from the shore at low tide</h1>"
    for i in range(max(8, len(sources))):
        body += para
        if i < len(sources):
            body += '<figure><img src="%s" alt="picture %d"></figure>' % (sources[i], i)
    return ('<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>Notes from the shore</title></head>'
            "<body><article>" + body + "</article></body></html>").encode()

pictures = {}
if mode == "memory":
    for i in range(16):
        pictures["/p/%d.png" % i] = flat_png16(7000, 7000, (4096 * i, 0x8000, 0xFFFF - 4096 * i, 0xFFFF))
    page = article(sorted(pictures, key=lambda p: int(p[3:-4])))
else:
    page = article(["/slow/%d.png" % i for i in range(count)])

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, body, kind):
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path == "/article":
            return self.send(page, "text/html; charset=utf-8")
        if self.path in pictures:
            return self.send(pictures[self.path], "image/png")
        if self.path.startswith("/slow/"):
            # Promises 100 kB, sends a byte a second: at most ten minutes' worth.
            self.send_response(200)
            self.send_header("Content-Type", "image/png")
            self.send_header("Content-Length", "100000")
            self.end_headers()
            try:
                for _ in range(600):
                    self.wfile.write(b"\x89")
                    self.wfile.flush()
                    time.sleep(1)
            except OSError:
                pass
            self.close_connection = True
            return
        self.send_error(404)

class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    request_queue_size = 128

with Server(("127.0.0.1", 0), Handler) as httpd:
    with open(port_file + ".tmp", "w") as f:
        f.write(str(httpd.server_address[1]))
    os.rename(port_file + ".tmp", port_file)
    httpd.serve_forever()
PY
server=$!

for _ in $(seq 600); do [ -s "$work/port" ] && break; sleep 0.2; done
[ -s "$work/port" ] || { echo "the page server did not start" >&2; exit 1; }
port=$(cat "$work/port")

status=0
/usr/bin/time -v -o "$work/time.txt" "$bin" -LOCAL -URL "http://127.0.0.1:$port/article" -SAVE "$work/books/" \
  >"$work/out.txt" 2>"$work/err.txt" || status=$?
echo "status: $status"
echo "warnings: $(grep -c '^warning: ' "$work/err.txt" || true)"
grep -v '^warning: ' "$work/err.txt" || true
grep -m1 '^warning: ' "$work/err.txt" | sed 's/^/first warning: /' || true
grep -E 'Elapsed \(wall clock\)|Maximum resident set size' "$work/time.txt" | sed 's/^[[:space:]]*//'
