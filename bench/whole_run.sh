#!/usr/bin/env bash
# Whole-process figures of a run, inkfold beside a peer web-page-to-book
# converter (percollate 4.3.0, EPUB output), on two pages served on
# 127.0.0.1: the demo article (demo/) and a page made here with a 3000 × 2000
# JPEG photograph given through srcset and a lazy data-src (and named as the
# page's lead image), a PNG diagram with alpha, an SVG icon, a GIF pixel and a
# picture that is missing. The two programs run in turn, A B A B …; the
# script prints the median wall time, CPU time (user + system) and peak
# resident memory of each (read from the finished child to the microsecond,
# where /usr/bin/time rounds to 10 ms) and the ratios inkfold ÷ peer.
# Nothing leaves the machine.
#
# usage: bench/whole_run.sh [-n RUNS] [path/to/inkfold]
#   RUNS   runs of each program on each page (default 5)
#   inkfold defaults to build/inkfold, the Release build of scripts/build.
#
# The peer is used only as a measuring stick and lives outside the product:
# `cd bench/peers/percollate && PUPPETEER_SKIP_DOWNLOAD=1 npm ci` installs it
# from the npm registry (its EPUB output needs no browser, so the browser
# download its installer would make is skipped). Without it the script
# measures inkfold alone and says so.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
runs=5
if [ "${1:-}" = "-n" ]; then runs=${2:?usage: whole_run.sh [-n RUNS] [inkfold]}; shift 2; fi
bin=${1:-$here/build/inkfold}
[ -x "$bin" ] || { echo "no program at $bin (run scripts/build)" >&2; exit 2; }
command -v cjpeg >/dev/null || { echo "cjpeg is needed to make the photograph (libjpeg-turbo-progs)" >&2; exit 2; }
peer=$here/bench/peers/percollate/node_modules/.bin/percollate
if [ ! -x "$peer" ] || ! command -v node >/dev/null; then
  echo "percollate is not installed (cd bench/peers/percollate && PUPPETEER_SKIP_DOWNLOAD=1 npm ci):" \
    "measuring inkfold alone"
  peer=""
fi

work=$(mktemp -d)
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Runs a command and writes "wall user sys maxKB" of it to a file: the wall
# time from a monotonic clock, the rest from the kernel's account of the
# finished child (and the children it waited for), as /usr/bin/time reads
# them. Its exit status is the command's.
cat >"$work/timed.py" <<'PY'
import os, subprocess, sys, time
start = time.monotonic()
child = subprocess.Popen(sys.argv[2:])
_, status, usage = os.wait4(child.pid, 0)
wall = time.monotonic() - start
with open(sys.argv[1], "w") as f:
    f.write(f"{wall:.6f} {usage.ru_utime:.6f} {usage.ru_stime:.6f} {usage.ru_maxrss}\n")
sys.exit(os.waitstatus_to_exitcode(status))
PY

# The sites: the demo article as scripts/demo serves it, and the photo page.
mkdir -p "$work/site/demo" "$work/site/photo" "$work/out"
cp -r "$here/demo/site/." "$work/site/demo/"
python3 "$here/demo/make_images.py" "$work/site/demo/images"
python3 - "$work/site/photo" <<'PY'
import base64, os, random, struct, sys, zlib

out = sys.argv[1]

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

def png(path, w, h, rows, colour_type, channels):
    raw = b"".join(b"\0" + rows(y) for y in range(h))
    ihdr = struct.pack(">IIBBBBB", w, h, 8, colour_type, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))

# A photograph: smooth shading, a sunlit disc and sensor-like noise, as a PPM
# for cjpeg. Rows are put together a channel at a time and the noise is
# XORed in as one big integer: plain Python, a few seconds.
w, h = 3000, 2000
reds = bytes(x * 200 // w + 20 for x in range(w))
disc_reds = bytes(230 - x * 100 // w for x in range(w))
blues = bytes(k * 150 // (w + h) + 60 for k in range(w + h))
rng = random.Random(7)
mask = bytes(range(32)) * 8
noises = [int.from_bytes(rng.randbytes(w * 3).translate(mask), "big") for _ in range(31)]
with open(os.path.join(out, "photo.ppm"), "wb") as f:
    f.write(b"P6 %d %d 255\n" % (w, h))
    for y in range(h):
        row = bytearray(w * 3)
        row[0::3] = reds
        row[1::3] = bytes([y * 180 // h + 40]) * w
        row[2::3] = blues[y:y + w]
        dy = y - h // 2
        if dy * dy < (h // 4) ** 2:
            half = int(((h // 4) ** 2 - dy * dy) ** 0.5)
            x0, x1 = max(0, w // 3 - half), min(w, w // 3 + half)
            row[3 * x0:3 * x1:3] = disc_reds[x0:x1]
            row[3 * x0 + 1:3 * x1:3] = b"\x5a" * (x1 - x0)
            row[3 * x0 + 2:3 * x1:3] = b"\x3c" * (x1 - x0)
        f.write((int.from_bytes(row, "big") ^ noises[y % 31]).to_bytes(w * 3, "big"))

# A diagram with a transparent ground: grid lines and boxes.
dw, dh = 1200, 800
def diagram(y):
    row = bytearray(dw * 4)
    for x in range(dw):
        if x % 100 < 3 or y % 80 < 3:
            row[4 * x:4 * x + 4] = b"\x20\x20\x20\xff"
        elif (x // 200 + y // 160) % 3 == 0:
            row[4 * x:4 * x + 4] = b"\x40\x80\xc0\x80"
    return bytes(row)
png(os.path.join(out, "diagram.png"), dw, dh, diagram, 6, 4)

with open(os.path.join(out, "icon.svg"), "w") as f:
    f.write("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 64 64' width='64' height='64'>"
            "<circle cx='32' cy='32' r='28' fill='none' stroke='#222' stroke-width='4'/>"
            "<path d='M20 34 l8 8 l16 -20' fill='none' stroke='#222' stroke-width='5'/></svg>")
with open(os.path.join(out, "pixel.gif"), "wb") as f:
    f.write(base64.b64decode("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw=="))
PY
cjpeg -quality 88 -optimize "$work/site/photo/photo.ppm" >"$work/site/photo/photo-3000.jpg"
rm "$work/site/photo/"*.ppm

exec 3< <(python3 "$here/demo/serve.py" "$work/site")
server=$!
read -r port <&3
base="http://127.0.0.1:$port"

python3 - "$work/site/photo/article.html" "$base" <<'PY'
import sys
path, base = sys.argv[1], sys.argv[2]
para = ("<p>The tide went out early that morning, and the pools along the reef filled with small fish, crabs and "
        "anemones that waited in the warm water for the sea to return. We walked out over the wet rock with a "
        "notebook and a camera, counting what we saw and where, as the survey asks every spring.</p>")
body = "<h1>A morning on the reef at low tide</h1>" + para * 3
body += ('<figure><img src="data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7" '
         'data-src="/photo/photo-3000.jpg" srcset="/photo/photo-3000.jpg 3000w" '
         'sizes="100vw" loading="lazy" alt="The reef at low tide"><figcaption>The reef at low tide, looking '
         'north.</figcaption></figure>')
body += para * 2
body += '<figure><img src="/photo/diagram.png" alt="Survey grid"><figcaption>The survey grid.</figcaption></figure>'
body += para + '<p><img src="/photo/icon.svg" alt="done" width="16" height="16"> Counted and noted.</p>'
body += para + '<img src="/photo/pixel.gif" width="1" height="1" alt="">'
body += para + '<figure><img src="/photo/gone.jpg" alt="A crab under a stone"></figure>' + para * 2
page = ('<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>A morning on the reef</title>'
        '<meta property="og:image" content="%s/photo/photo-3000.jpg">'
        '<meta name="author" content="Ana Costa"></head><body><article>%s</article></body></html>') % (base, body)
open(path, "w").write(page)
PY

# One run of a program on a page: "wall user sys maxKB" appended to the
# figures file, its output kept in the run's own folder.
measure() {
  local name=$1 url=$2 figures=$3 n=$4
  local dir=$work/out/$name-$(basename "$(dirname "$url")")-$n
  mkdir -p "$dir"
  local status=0
  if [ "$name" = inkfold ]; then
    python3 "$work/timed.py" "$dir/time" "$bin" -LOCAL -URL "$url" -SAVE "$dir/book.epub" \
      >"$dir/out" 2>"$dir/err" || status=$?
  else
    (cd "$dir" && HTTP_PROXY= HTTPS_PROXY= http_proxy= https_proxy= \
      python3 "$work/timed.py" "$dir/time" "$peer" epub -o "$dir/book.epub" "$url" \
      >"$dir/out" 2>"$dir/err") || status=$?
  fi
  if [ "$status" -ne 0 ] || [ ! -s "$dir/book.epub" ]; then
    echo "$name failed on $url (status $status):" >&2
    tail -5 "$dir/err" >&2
    return 1
  fi
  tail -1 "$dir/time" >>"$figures"
}

report() {
  python3 - "$@" <<'PY'
import statistics, sys
page, a_file, b_file = sys.argv[1], sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else ""
def load(path):
    rows = [list(map(float, l.split())) for l in open(path) if l.strip()]
    return {"wall s": [r[0] for r in rows], "cpu s": [r[1] + r[2] for r in rows], "peak MiB": [r[3] / 1024 for r in rows]}
a = load(a_file)
b = load(b_file) if b_file else None
print(f"== {page} ({len(a['wall s'])} runs each, medians)")
print(f"{'':10}{'inkfold':>10}" + (f"{'percollate':>12}{'ratio':>9}" if b else ""))
for key in ("wall s", "cpu s", "peak MiB"):
    ma = statistics.median(a[key])
    line = f"{key:10}{ma:10.3f}"
    if b:
        mb = statistics.median(b[key])
        line += f"{mb:12.3f}{ma / mb:9.3f}"
    print(line)
PY
}

status=0
for page in demo/article.html photo/article.html; do
  url=$base/$page
  a=$work/inkfold.$$; b=$work/peer.$$
  : >"$a"; : >"$b"
  # One warm-up run of each, not counted.
  measure inkfold "$url" /dev/null 0 || status=1
  [ -z "$peer" ] || measure percollate "$url" /dev/null 0 || status=1
  for n in $(seq "$runs"); do
    measure inkfold "$url" "$a" "$n" || status=1
    [ -z "$peer" ] || measure percollate "$url" "$b" "$n" || status=1
  done
  if [ -s "$a" ]; then report "$page" "$a" ${peer:+"$b"}; fi
done
exit $status
