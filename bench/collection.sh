#!/usr/bin/env bash
# A book of ten articles against the same ten converted one at a time: ten
# pages of ../shared/bench/extraction served on 127.0.0.1 (the first ten, in
# name order, that make a book alone), behind a stand-in proxy on 127.0.0.1
# that refuses every request for another host, so the pictures the pages name
# elsewhere are asked for but nothing leaves the machine. Each round runs
# the ten alone and then the ten in one book (-LIST). Prints the median wall
# time of each page converted alone, the slowest of them, the median wall
# time of the ten-article run and its ratio to the slowest single, and the
# peak resident memory of the runs (from /usr/bin/time).
# Then the same for ten copies of the demo article, whose pictures are
# served on 127.0.0.1 too. Figures only, no pass or fail. Skips cleanly when
# ../shared is absent.
#
# usage: bench/collection.sh [-n RUNS] [path/to/inkfold]
#   RUNS   rounds, each running every conversion once (default 3)
#   inkfold defaults to build/inkfold, the Release build of scripts/build.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
runs=3
if [ "${1:-}" = "-n" ]; then runs=${2:?usage: collection.sh [-n RUNS] [inkfold]}; shift 2; fi
bin=${1:-$here/build/inkfold}
pages="$here/../shared/bench/extraction/html"
if [ ! -d "$pages" ]; then
  echo "collection: $pages is absent; skipping" >&2
  exit 0
fi
[ -x "$bin" ] || { echo "no program at $bin (run scripts/build)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (package time)" >&2; exit 2; }

exec python3 - "$here" "$bin" "$pages" "$runs" <<'PY'
import functools, http.server, os, re, shutil, statistics, subprocess, sys, tempfile, threading, time

here, binary, pages_dir, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
sys.path.insert(0, os.path.join(here, "scripts"))
import corpus  # the page server and the stand-in proxy of the whole-corpus run

WANTED = 10
TIMEOUT = 300

tally = corpus.Counter()
pages = corpus.load_pages(pages_dir, [])
server = corpus.page_server(pages, tally, corpus.DEFAULT_CONTENT_TYPE)
proxy = corpus.stand_in_proxy(tally)
env = corpus.check_env(proxy.server_address[1])
base = f"http://127.0.0.1:{server.server_address[1]}"


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass




def timed(args, out_dir):
    """Runs inkfold with args; (status, wall seconds, peak MiB). The wall time
    is read here to the microsecond (/usr/bin/time rounds it to 10 ms, a tenth
    of a run); /usr/bin/time gives the peak memory."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as t:
        cmd = ["/usr/bin/time", "-f", "%M", "-o", t.name, binary, "-LOCAL", "-FORCE", "-SAVE", out_dir + "/"] + args
        start = time.monotonic()
        p = subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=TIMEOUT)
        seconds = time.monotonic() - start
        kib = t.read().split()[-1]
    return p.returncode, seconds, int(kib) / 1024


def measure(singles, together):
    """Runs every single conversion and then the book of all of them, `runs`
    rounds in turn, so that a busy spell of the machine weighs on both alike.
    Returns ([(median seconds, peak MiB)] of the singles, the same for the
    book); None when a run fails."""
    times = [[] for _ in singles] + [[]]
    peaks = [0.0 for _ in singles] + [0.0]
    for _ in range(runs):
        for i, args in enumerate(singles + [together]):
            status, seconds, mib = timed(args, out)
            if status != 0:
                return None
            times[i].append(seconds)
            peaks[i] = max(peaks[i], mib)
    figures = [(statistics.median(t), m) for t, m in zip(times, peaks)]
    return figures[:-1], figures[-1]


with tempfile.TemporaryDirectory() as out:
    chosen = []
    for name in sorted(pages):
        if len(chosen) == WANTED:
            break
        url = f"{base}/{name}"
        if timed(["-URL", url], out)[0] == 0:
            chosen.append(url)
    if len(chosen) < WANTED:
        sys.exit(f"collection: only {len(chosen)} pages make a book alone")
    listing = os.path.join(out, "list.txt")
    with open(listing, "w") as f:
        f.write("\n".join(chosen) + "\n")
    got = measure([["-URL", url] for url in chosen], ["-LIST", listing, "-TITLE", "Ten articles"])
    if got is None:
        sys.exit("collection: a run of the yardstick pages failed")
    singles, together = got
    for url, (seconds, mib) in zip(chosen, singles):
        print(f"alone  {url.rsplit('/', 1)[-1][:16]}  {seconds:6.3f} s  {mib:6.1f} MiB", flush=True)

    # The same measure on pages whose pictures are served too: ten copies of
    # the demo article, each in a folder of its own with its pictures.
    site = os.path.join(out, "site")
    for k in range(1, WANTED + 1):
        folder = os.path.join(site, f"a{k}")
        shutil.copytree(os.path.join(here, "demo", "site"), folder)
        if k == 1:
            subprocess.run([sys.executable, os.path.join(here, "demo", "make_images.py"),
                            os.path.join(folder, "images")], check=True)
        else:
            shutil.copytree(os.path.join(site, "a1", "images"), os.path.join(folder, "images"))
    handler = functools.partial(Quiet, directory=site)
    demo = corpus.Server(("127.0.0.1", 0), handler)
    threading.Thread(target=demo.serve_forever, daemon=True).start()
    demo_urls = [f"http://127.0.0.1:{demo.server_address[1]}/a{k}/article.html" for k in range(1, WANTED + 1)]
    demo_listing = os.path.join(out, "demo-list.txt")
    with open(demo_listing, "w") as f:
        f.write("\n".join(demo_urls) + "\n")
    got = measure([["-URL", url] for url in demo_urls], ["-LIST", demo_listing, "-TITLE", "Ten demo articles"])
    demo.shutdown()
    if got is None:
        sys.exit("collection: a run of the demo articles failed")
    demo_singles, demo_together = got

slowest = max(s for s, _ in singles)
print()
print("== ten pages of the yardstick (their pictures are on other hosts and refused)")
print(f"runs of each conversion:        {runs}")
print(f"slowest single article:         {slowest:.3f} s (median)")
print(f"sum of the ten singles:         {sum(s for s, _ in singles):.2f} s")
print(f"ten articles in one book:       {together[0]:.3f} s (median)")
print(f"ratio to the slowest single:    {together[0] / slowest:.2f} (target at most 2)")
print(f"peak memory, ten-article run:   {together[1]:.1f} MiB (target at most 150)")
print(f"peak memory, largest single:    {max(m for _, m in singles):.1f} MiB")
print(f"requests refused by the proxy:  {sum(v for k, v in tally.counts.items() if k not in ('page', 'other'))}")
demo_slowest = max(s for s, _ in demo_singles)
print()
print("== ten copies of the demo article, pictures served on 127.0.0.1")
print(f"slowest single article:         {demo_slowest:.3f} s (median)")
print(f"sum of the ten singles:         {sum(s for s, _ in demo_singles):.2f} s")
print(f"ten articles in one book:       {demo_together[0]:.3f} s (median)")
print(f"ratio to the slowest single:    {demo_together[0] / demo_slowest:.2f} (target at most 2)")
print(f"peak memory, ten-article run:   {demo_together[1]:.1f} MiB (target at most 150)")
PY
