#!/usr/bin/env bash
# A book of ten articles against the same ten converted one at a time: ten
# pages of ../shared/bench/extraction served on 127.0.0.1 (the first ten, in
# name order, that make a book alone), behind a stand-in proxy on 127.0.0.1
# that refuses every request for another host, so the pictures the pages name
# elsewhere are asked for but nothing leaves the machine. Prints the median
# wall time of each page converted alone, the slowest of them, the median
# wall time of the ten-article run (-LIST) and its ratio to the slowest
# single, and the peak resident memory of every run (from /usr/bin/time).
# Figures only, no pass or fail. Skips cleanly when ../shared is absent.
#
# usage: bench/collection.sh [-n RUNS] [path/to/inkfold]
#   RUNS   runs of each conversion (default 3)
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
import os, re, statistics, subprocess, sys, tempfile, threading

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


def timed(args, out_dir):
    """Runs inkfold with args under /usr/bin/time; (status, seconds, peak MiB, stderr)."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as t:
        cmd = ["/usr/bin/time", "-f", "%e %M", "-o", t.name, binary, "-LOCAL", "-FORCE", "-SAVE", out_dir + "/"] + args
        p = subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=TIMEOUT)
        seconds, kib = t.read().split()[-2:]
    return p.returncode, float(seconds), int(kib) / 1024, p.stderr


def median_run(args, out_dir):
    """The median seconds and the largest peak MiB of `runs` runs; None when a run fails."""
    times, peaks = [], []
    for _ in range(runs):
        status, seconds, mib, err = timed(args, out_dir)
        if status != 0:
            return None
        times.append(seconds)
        peaks.append(mib)
    return statistics.median(times), max(peaks)


with tempfile.TemporaryDirectory() as out:
    chosen, singles = [], []
    for name in sorted(pages):
        if len(chosen) == WANTED:
            break
        url = f"{base}/{name}"
        got = median_run(["-URL", url], out)
        if got is None:
            continue
        chosen.append(url)
        singles.append(got)
        print(f"alone  {name[:16]}  {got[0]:6.2f} s  {got[1]:6.1f} MiB", flush=True)
    if len(chosen) < WANTED:
        sys.exit(f"collection: only {len(chosen)} pages make a book alone")

    listing = os.path.join(out, "list.txt")
    with open(listing, "w") as f:
        f.write("\n".join(chosen) + "\n")
    together = median_run(["-LIST", listing, "-TITLE", "Ten articles"], out)
    if together is None:
        sys.exit("collection: the ten-article run failed")

slowest = max(s for s, _ in singles)
print()
print(f"runs of each conversion:        {runs}")
print(f"slowest single article:         {slowest:.2f} s (median)")
print(f"sum of the ten singles:         {sum(s for s, _ in singles):.2f} s")
print(f"ten articles in one book:       {together[0]:.2f} s (median)")
print(f"ratio to the slowest single:    {together[0] / slowest:.2f} (target at most 2)")
print(f"peak memory, ten-article run:   {together[1]:.1f} MiB (target at most 150)")
print(f"peak memory, largest single:    {max(m for _, m in singles):.1f} MiB")
print(f"requests refused by the proxy:  {sum(v for k, v in tally.counts.items() if k not in ('page', 'other'))}")
PY
