#!/usr/bin/env python3
"""Converts every benchmark page into an EPUB and a KEPUB and checks the books.

The pages are served on 127.0.0.1; HTTP_PROXY and HTTPS_PROXY point at a
stand-in proxy on 127.0.0.1 that answers every request (CONNECT included) with
502, so the pictures the pages name on outside hosts are asked for but nothing
leaves the machine. Loopback is never proxied, so the pages themselves load.
Prints (and with -o writes) a Markdown report: books made, exit statuses,
slowest run, peak memory and the epubcheck result of every book.
"""
import argparse
import collections
import concurrent.futures
import gzip
import http.server
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

EPUBCHECK_JAR = "/usr/share/java/epubcheck.jar"
GNU_TIME = "/usr/bin/time"  # Debian package time
RUN_TIMEOUT = 300  # seconds for one conversion
CHECK_TIMEOUT = 600  # seconds for one epubcheck run
KINDS = ("epub", "kepub")


class Counter:
    """A thread-safe tally of request kinds."""

    def __init__(self):
        self.lock = threading.Lock()
        self.counts = collections.Counter()
        self.hosts = set()

    def add(self, kind, host=None):
        with self.lock:
            self.counts[kind] += 1
            if host:
                self.hosts.add(host)


def serve(handler_class):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler_class)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def page_server(pages, tally):
    """Serves /<id>.html from memory as UTF-8 HTML; everything else is a 404."""

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            body = pages.get(self.path.lstrip("/").split("?")[0])
            if body is None:
                tally.add("other")
                self.send_error(404)
                return
            tally.add("page")
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    return serve(Handler)


def stand_in_proxy(tally):
    """Answers every proxied request with 502 and closes the connection."""

    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def refuse(self, host):
            tally.add(self.command, host)
            self.close_connection = True
            body = b"no outside requests here\n"
            self.send_response(502)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(body)

        def do_CONNECT(self):
            self.refuse(self.path.rsplit(":", 1)[0])

        def do_GET(self):
            m = re.match(r"[a-zA-Z]+://([^/?#]+)", self.path)
            self.refuse(m.group(1) if m else self.headers.get("Host", "?"))

        do_HEAD = do_POST = do_GET

    return serve(Handler)


def load_pages(folder, only):
    pages = {}
    for path in sorted(pathlib.Path(folder).glob("*.html.gz")):
        page_id = path.name[: -len(".html.gz")]
        if only and not any(page_id.startswith(p) for p in only):
            continue
        pages[page_id + ".html"] = gzip.decompress(path.read_bytes())
    return pages


def run_limited(args, env, timeout):
    """Runs args; returns (status or "timeout", stderr, seconds, peak RSS in MB).

    The peak comes from GNU time when it is installed: a child forked from
    this script starts with the script's own pages counted in its peak, which
    exec does not reset, so wait4's figure is only an upper bound.
    """
    peak_file = None
    if os.access(GNU_TIME, os.X_OK):
        fd, peak_file = tempfile.mkstemp(prefix="inkfold-peak-")
        os.close(fd)
        args = [GNU_TIME, "-f", "%M", "-o", peak_file] + args
    start = time.monotonic()
    proc = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            start_new_session=True)
    err = []
    reader = threading.Thread(target=lambda: err.append(proc.stderr.read()), daemon=True)
    reader.start()
    timer = threading.Timer(timeout, lambda: os.killpg(proc.pid, signal.SIGKILL))
    timer.start()
    _, raw, usage = os.wait4(proc.pid, 0)
    timer.cancel()
    reader.join()
    proc.returncode = os.waitstatus_to_exitcode(raw)
    seconds = time.monotonic() - start
    status = proc.returncode
    if status == -signal.SIGKILL and seconds >= timeout:
        status = "timeout"
    text = err[0].decode("utf-8", "replace") if err else ""
    peak_kb = usage.ru_maxrss
    if peak_file:
        with open(peak_file) as f:
            last = (f.read().strip().splitlines() or ["0"])[-1]
        os.unlink(peak_file)
        peak_kb = int(last) if last.isdigit() else 0
    return status, text, seconds, peak_kb / 1024.0


def convert(inkfold, url, out, kind, env):
    args = [inkfold, "-LOCAL", "-FORCE", "-URL", url, "-SAVE", str(out)]
    if kind == "kepub":
        args.insert(1, "-KEPUB")
    return run_limited(args, env, RUN_TIMEOUT)


MESSAGES = re.compile(r"Messages: (\d+) fatals? / (\d+) errors? / (\d+) warnings?")


def epubcheck(book):
    """Returns (fatals+errors, warnings, the flagged lines) for one book."""
    proc = subprocess.run(["java", "-XX:+UseSerialGC", "-XX:TieredStopAtLevel=1", "-jar", EPUBCHECK_JAR, str(book)],
                          capture_output=True, text=True, errors="replace", timeout=CHECK_TIMEOUT)
    text = proc.stdout + proc.stderr
    m = MESSAGES.search(text)
    flagged = [line for line in text.splitlines() if re.match(r"(FATAL|ERROR|WARNING)\(", line)]
    if not m:
        return None, None, flagged or text.strip().splitlines()[-3:]
    return int(m.group(1)) + int(m.group(2)), int(m.group(3)), flagged


def check_env(proxy_port):
    env = {k: v for k, v in os.environ.items()
           if k.lower() not in ("http_proxy", "https_proxy", "no_proxy", "all_proxy", "request_method")}
    proxy = f"http://127.0.0.1:{proxy_port}"
    env["HTTP_PROXY"] = env["HTTPS_PROXY"] = proxy
    env["http_proxy"] = env["https_proxy"] = proxy
    return env


def cell(status):
    return "-" if status is None else str(status)


def report(results, tallies, args, elapsed):
    lines = []
    out = lines.append
    n = len(results)
    made = {k: sum(1 for r in results if r[k]["status"] == 0) for k in KINDS}
    out(f"# Whole-corpus run ({n} pages)")
    out("")
    out(f"inkfold: `{args.inkfold}`; wall time {elapsed / 60:.1f} min.")
    out("")
    out("| | EPUB | KEPUB |")
    out("|---|---|---|")
    out(f"| books made | {made['epub']} / {n} | {made['kepub']} / {n} |")
    statuses = {k: collections.Counter(cell(r[k]["status"]) for r in results) for k in KINDS}
    all_statuses = sorted(set(statuses["epub"]) | set(statuses["kepub"]), key=lambda s: (len(s), s))
    for s in all_statuses:
        out(f"| exit status {s} | {statuses['epub'][s]} | {statuses['kepub'][s]} |")
    row_slow, row_mem = [], []
    for k in KINDS:
        slow = max(results, key=lambda r: r[k]["seconds"])
        mem = max(results, key=lambda r: r[k]["rss"])
        row_slow.append(f"{slow[k]['seconds']:.2f} s ({slow['id'][:12]})")
        row_mem.append(f"{mem[k]['rss']:.0f} MB ({mem['id'][:12]})")
    out(f"| slowest run | {row_slow[0]} | {row_slow[1]} |")
    out(f"| peak memory (max RSS) | {row_mem[0]} | {row_mem[1]} |")
    med = [sorted(r[k]["seconds"] for r in results)[n // 2] for k in KINDS]
    out(f"| median run | {med[0]:.2f} s | {med[1]:.2f} s |")
    if not args.no_check:
        for label, test in (("epubcheck clean (0 errors, 0 warnings)", lambda c: c and c[0] == 0 and c[1] == 0),
                            ("epubcheck errors", lambda c: c and c[0]),
                            ("epubcheck warnings only", lambda c: c and not c[0] and c[1]),
                            ("epubcheck did not finish", lambda c: c and c[0] is None)):
            out(f"| {label} | " + " | ".join(
                str(sum(1 for r in results if r[k].get("check") and test(r[k]["check"]))) for k in KINDS) + " |")
    out("")
    out(f"Requests: pages served {tallies['page'].counts['page']}, other loopback requests (404) "
        f"{tallies['page'].counts['other']}; stand-in proxy refused "
        + ", ".join(f"{c} {m}" for m, c in sorted(tallies['proxy'].counts.items()))
        + f" for {len(tallies['proxy'].hosts)} outside hosts.")
    out("")
    out("## Every page")
    out("")
    out("| page | EPUB | KEPUB | warnings | seconds (E/K) | MB (E/K) | epubcheck E err/warn | epubcheck K err/warn |")
    out("|---|---|---|---|---|---|---|---|")
    for r in results:
        checks = []
        for k in KINDS:
            c = r[k].get("check")
            checks.append("-" if not c else f"{cell(c[0])}/{cell(c[1])}")
        out(f"| {r['id'][:16]} | {cell(r['epub']['status'])} | {cell(r['kepub']['status'])} | "
            f"{r['epub']['warnings']} | {r['epub']['seconds']:.2f}/{r['kepub']['seconds']:.2f} | "
            f"{r['epub']['rss']:.0f}/{r['kepub']['rss']:.0f} | {checks[0]} | {checks[1]} |")
    problems = []
    for r in results:
        for k in KINDS:
            res = r[k]
            if res["status"] != 0:
                errs = [l for l in res["stderr"].splitlines() if l.startswith("error:")]
                problems.append(f"- {r['id'][:16]} {k.upper()}: status {res['status']}: "
                                + ("; ".join(errs) or res["stderr"].strip()[-300:]))
            c = res.get("check")
            if c and (c[0] != 0 or c[1] != 0):
                problems.append(f"- {r['id'][:16]} {k.upper()}: epubcheck {cell(c[0])} errors, {cell(c[1])} warnings")
                problems.extend(f"  - `{l[:400]}`" for l in c[2][:10])
    out("")
    out("## Problems")
    out("")
    lines.extend(problems or ["None."])
    return "\n".join(lines) + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--inkfold", required=True, help="the inkfold binary")
    ap.add_argument("--pages", required=True, help="folder of <id>.html.gz pages")
    ap.add_argument("-j", type=int, default=2, help="epubcheck runs at once (default 2)")
    ap.add_argument("-o", dest="output", help="also write the report to this file")
    ap.add_argument("-k", dest="keep", help="keep the books in this folder")
    ap.add_argument("--no-check", action="store_true", help="skip epubcheck")
    ap.add_argument("only", nargs="*", help="page id prefixes to run (default: all)")
    args = ap.parse_args()
    if not args.no_check and (not os.path.exists(EPUBCHECK_JAR) or not shutil.which("java")):
        print("epubcheck is not installed; books are not checked", file=sys.stderr)
        args.no_check = True

    pages = load_pages(args.pages, args.only)
    if not pages:
        sys.exit("no pages found")
    tallies = {"page": Counter(), "proxy": Counter()}
    site = page_server(pages, tallies["page"])
    proxy = stand_in_proxy(tallies["proxy"])
    env = check_env(proxy.server_address[1])
    books = pathlib.Path(args.keep) if args.keep else pathlib.Path(tempfile.mkdtemp(prefix="inkfold-corpus-"))
    books.mkdir(parents=True, exist_ok=True)
    start = time.monotonic()
    results = []
    try:
        for i, name in enumerate(sorted(pages), 1):
            page_id = name[: -len(".html")]
            url = f"http://127.0.0.1:{site.server_address[1]}/{name}"
            r = {"id": page_id}
            for kind in KINDS:
                out = books / (page_id + (".kepub.epub" if kind == "kepub" else ".epub"))
                status, err, secs, rss = convert(args.inkfold, url, out, kind, env)
                warnings = sum(1 for line in err.splitlines() if line.startswith("warning:"))
                r[kind] = {"status": status, "stderr": err, "seconds": secs, "rss": rss,
                           "warnings": warnings, "book": out if status == 0 else None}
            results.append(r)
            print(f"[{i}/{len(pages)}] {page_id[:16]} epub {r['epub']['status']} "
                  f"kepub {r['kepub']['status']} {r['epub']['seconds']:.2f}s", file=sys.stderr, flush=True)
        if not args.no_check:
            jobs = [(r, k) for r in results for k in KINDS if r[k]["book"]]
            with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.j)) as pool:
                futures = {pool.submit(epubcheck, r[k]["book"]): (r, k) for r, k in jobs}
                for done, f in enumerate(concurrent.futures.as_completed(futures), 1):
                    r, k = futures[f]
                    try:
                        r[k]["check"] = f.result()
                    except subprocess.TimeoutExpired:
                        r[k]["check"] = (None, None, ["epubcheck timed out"])
                    c = r[k]["check"]
                    print(f"epubcheck [{done}/{len(jobs)}] {r['id'][:16]} {k}: {cell(c[0])} errors, "
                          f"{cell(c[1])} warnings", file=sys.stderr, flush=True)
    finally:
        site.shutdown()
        proxy.shutdown()
        if not args.keep:
            shutil.rmtree(books, ignore_errors=True)

    text = report(results, tallies, args, time.monotonic() - start)
    sys.stdout.write(text)
    if args.output:
        pathlib.Path(args.output).write_text(text)
    if tallies["proxy"].counts.total() == 0:
        print("note: the stand-in proxy received no request", file=sys.stderr)


if __name__ == "__main__":
    main()
