#!/usr/bin/env python3
"""Converts every benchmark page into an EPUB and a KEPUB and checks the books.

The pages are served on 127.0.0.1; HTTP_PROXY and HTTPS_PROXY point at a
stand-in proxy on 127.0.0.1 that answers every request (CONNECT included) with
502, so the pictures the pages name on outside hosts are asked for but nothing
leaves the machine. Loopback is never proxied, so the pages themselves load.
Prints (and with -o writes) a Markdown report: books made, exit statuses,
slowest run, peak memory and the epubcheck result of every book.

--texts DIR writes each book's chapter text (DIR/<id>.txt) and its title,
author and date (DIR/<id>.json) as the wcxb scorer reads them; --compare
DIR_A DIR_B sets two such folders side by side, page by page, with each
differing page's own charset declaration and UTF-8 validity.
"""
import argparse
import collections
import concurrent.futures
import gzip
import html.parser
import http.server
import json
import os
import pathlib
import posixpath
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import xml.etree.ElementTree as ET
import zipfile

EPUBCHECK_JAR = "/usr/share/java/epubcheck.jar"
GNU_TIME = "/usr/bin/time"  # Debian package time
RUN_TIMEOUT = 300  # seconds for one conversion
CHECK_TIMEOUT = 600  # seconds for one epubcheck run
KINDS = ("epub", "kepub")
DEFAULT_CONTENT_TYPE = "text/html; charset=utf-8"
MAX_CONVERSIONS = 2  # the machine has two cores, shared
RUN_INFO = "_run.json"  # what a --texts folder was made from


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


class Server(http.server.ThreadingHTTPServer):
    # Room for every connection a run opens at once: the default of 5 drops the
    # rest, and the client tries again a second later.
    request_queue_size = 128


def serve(handler_class, port=0):
    server = Server(("127.0.0.1", port), handler_class)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def page_server(pages, tally, content_type, port=0):
    """Serves /<id>.html with the given Content-Type; everything else is a 404."""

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
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    return serve(Handler, port)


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
    """{"<id>.html": bytes} for the pages whose id starts with one of only,
    unpacked here once, so that serving a page takes the server little CPU
    beside the runs it serves."""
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


def convert(inkfold, url, out, kind, env, clock=None):
    args = [inkfold, "-LOCAL", "-FORCE", "-URL", url, "-SAVE", str(out)]
    if kind == "kepub":
        args.insert(1, "-KEPUB")
    if clock:
        # Only the wall clock stands still: time-outs run on the monotonic one.
        env = dict(env, FAKETIME_DONT_FAKE_MONOTONIC="1")
        args = ["faketime", "-f", clock] + args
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


# --- Book text ---------------------------------------------------------------

OPF_NS = "http://www.idpf.org/2007/opf"
DC_NS = "http://purl.org/dc/elements/1.1/"
CONTAINER_NS = "urn:oasis:names:tc:opendocument:xmlns:container"
BLOCKS = {"p", "h1", "h2", "h3", "h4", "h5", "h6", "li", "pre", "tr", "blockquote", "div",
          "dt", "dd", "figcaption", "section", "article", "br"}
CELLS = {"td", "th"}
UNSEEN = {"head", "script", "style", "template"}
# Left out of the text: the placeholder a picture that could not be fetched
# leaves (<span class="missing-image">[Image: alt]</span>), and the book's link
# back to the page (<p class="source">), which on a loopback run names the
# server's random port rather than anything the page says.
LEFT_OUT = {("span", "missing-image"), ("p", "source")}
TRACKED = {tag for tag, _ in LEFT_OUT}  # open ones are matched to their end tags
PUBLICATION_DATES = ("dcterms:created", "dcterms:issued", "dcterms:date")


class ChapterText(html.parser.HTMLParser):
    """The text of an XHTML document's body: a line at every block element,
    white space collapsed within lines (pre keeps its own line breaks), the
    elements of LEFT_OUT left out."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.lines = [[]]
        self.unseen = 0  # open elements whose text is left out
        self.skip_stack = []  # (tag, left out?) of the open UNSEEN and TRACKED elements
        self.pre = 0

    def newline(self):
        if self.lines[-1]:
            self.lines.append([])

    def handle_starttag(self, tag, attrs):
        classes = (dict(attrs).get("class") or "").split()
        if tag in UNSEEN or any((tag, c) in LEFT_OUT for c in classes):
            self.unseen += 1
            self.skip_stack.append((tag, True))
            return
        if tag in TRACKED:
            self.skip_stack.append((tag, False))
        if tag in BLOCKS:
            self.newline()
        elif tag in CELLS:
            self.lines[-1].append(" ")
        if tag == "pre":
            self.pre += 1

    def handle_startendtag(self, tag, attrs):
        if tag in BLOCKS:
            self.newline()
        elif tag in CELLS:
            self.lines[-1].append(" ")

    def handle_endtag(self, tag):
        if tag in UNSEEN or tag in TRACKED:
            # Close the innermost open element of that name.
            for i in range(len(self.skip_stack) - 1, -1, -1):
                if self.skip_stack[i][0] == tag:
                    self.unseen -= sum(skipped for _, skipped in self.skip_stack[i:])
                    del self.skip_stack[i:]
                    break
            if tag not in BLOCKS:
                return
        if tag in BLOCKS:
            self.newline()
        elif tag in CELLS:
            self.lines[-1].append(" ")
        if tag == "pre" and self.pre:
            self.pre -= 1

    def handle_data(self, data):
        if self.unseen:
            return
        if self.pre:
            first, *rest = data.split("\n")
            self.lines[-1].append(first)
            for line in rest:
                self.lines.append([line])
        else:
            self.lines[-1].append(data)

    def text(self):
        out = (" ".join("".join(parts).split()) for parts in self.lines)
        return "\n".join(line for line in out if line)


def chapter_text(xhtml):
    parser = ChapterText()
    parser.feed(xhtml)
    parser.close()
    return parser.text()


def read_book(path):
    """(chapter text, {"title", "author", "date"}) of one EPUB or KEPUB."""
    with zipfile.ZipFile(path) as z:
        container = ET.fromstring(z.read("META-INF/container.xml"))
        opf_path = container.find(f".//{{{CONTAINER_NS}}}rootfile").get("full-path")
        opf = ET.fromstring(z.read(opf_path))
        base = posixpath.dirname(opf_path)

        def member(href):
            return posixpath.normpath(posixpath.join(base, urllib.parse.unquote(href.split("#")[0])))

        metadata = opf.find(f"{{{OPF_NS}}}metadata")
        items = {i.get("id"): i for i in opf.iter(f"{{{OPF_NS}}}item")}
        cover_pages = {member(r.get("href")) for r in opf.iter(f"{{{OPF_NS}}}reference")
                       if r.get("type") == "cover"}
        cover_images = {posixpath.basename(member(i.get("href"))) for i in items.values()
                        if "cover-image" in (i.get("properties") or "").split()}
        texts = []
        for ref in opf.iter(f"{{{OPF_NS}}}itemref"):
            item = items.get(ref.get("idref"))
            if item is None or item.get("media-type") != "application/xhtml+xml":
                continue
            name = member(item.get("href"))
            if "nav" in (item.get("properties") or "").split() or name in cover_pages:
                continue
            doc = z.read(name).decode("utf-8", "replace")
            text = chapter_text(doc)
            # A cover page: named so, or nothing but the cover picture.
            stem = posixpath.splitext(posixpath.basename(name))[0].lower()
            shows_cover = any(c in doc for c in cover_images) if cover_images else False
            if stem == "cover" or (shows_cover and not text):
                continue
            texts.append(text)

    def dc(name):
        return [e.text.strip() for e in metadata.iter(f"{{{DC_NS}}}{name}") if e.text and e.text.strip()]

    titles, creators, dates = dc("title"), dc("creator"), dc("date")
    if not dates:
        dates = [e.text.strip() for e in metadata.iter(f"{{{OPF_NS}}}meta")
                 if e.get("property") in PUBLICATION_DATES and e.text and e.text.strip()]
    meta = {"title": titles[0] if titles else None,
            "author": ", ".join(creators) if creators else None,
            "date": dates[0][:10] if dates else None}
    return "\n".join(t for t in texts if t), meta


def write_texts(folder, page_id, book):
    """DIR/<id>.txt and DIR/<id>.json from the book; empty ones when there is
    no book or it cannot be read. Returns an error message or None."""
    text, meta, problem = "", {}, None
    if book:
        try:
            text, meta = read_book(book)
            text += "\n" if text else ""
        except (zipfile.BadZipFile, KeyError, ET.ParseError, AttributeError, TypeError, ValueError) as e:
            text, meta, problem = "", {}, f"{page_id}: unreadable book: {e}"
    (folder / f"{page_id}.txt").write_text(text, encoding="utf-8")
    (folder / f"{page_id}.json").write_text(json.dumps(meta, ensure_ascii=False) + "\n", encoding="utf-8")
    return problem


# --- Comparing two text folders -----------------------------------------------

UTF8_LABELS = {"utf-8", "utf8", "unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "x-unicode20utf8"}
# A <meta> that names UTF-16 means UTF-8: the bytes being read are not UTF-16.
UTF16_LABELS = {"utf-16", "utf-16le", "utf-16be", "csunicode", "iso-10646-ucs-2", "ucs-2", "unicode",
                "unicodefeff", "unicodefffe"}
META_TAG = re.compile(rb"<meta\b([^>]*)>", re.I)
ATTRIBUTE = re.compile(rb"""([^\s=/>]+)\s*(?:=\s*("[^"]*"|'[^']*'|[^\s>]+))?""")
HEAD_END = re.compile(rb"</head\s*>|<body[\s>]", re.I)


def declarations(raw):
    """[(offset, label)] for every <meta charset> and http-equiv content-type
    with a charset in the page, comments left out."""
    blanked = re.sub(rb"<!--.*?-->", lambda m: b" " * len(m.group(0)), raw, flags=re.S)
    found = []
    for m in META_TAG.finditer(blanked):
        attrs = {}
        for a in ATTRIBUTE.finditer(m.group(1)):
            value = (a.group(2) or b"").strip(b"\"'")
            attrs.setdefault(a.group(1).lower(), value)
        label = attrs.get(b"charset")
        if label is None and attrs.get(b"http-equiv", b"").lower() == b"content-type":
            c = re.search(rb"charset\s*=\s*[\"']?([^\s\"';]+)", attrs.get(b"content", b""), re.I)
            label = c.group(1) if c else None
        if label:
            found.append((m.start(), label.decode("ascii", "replace").strip().lower()))
    return found


def charset_facts(raw):
    """What a page says about its own encoding, as one line."""
    facts = []
    head_end = HEAD_END.search(raw)
    head_end = head_end.start() if head_end else len(raw)
    found = declarations(raw)
    in_head = [(o, l) for o, l in found if o < head_end]
    if in_head:
        offset, label = in_head[0]
        names = ("names UTF-8" if label in UTF8_LABELS else
                 "names UTF-16, read as UTF-8" if label in UTF16_LABELS else "not UTF-8")
        where = f"at byte {offset}" + (" (past 64 KiB)" if offset >= 65536 else
                                       " (past 1024 B)" if offset >= 1024 else "")
        facts.append(f"declares {label} {where}: {names}")
    else:
        facts.append("declares nothing in the head")
    later = [(o, l) for o, l in found if o >= head_end]
    if later:
        facts.append("in the body: " + ", ".join(f"{l} at byte {o}" for o, l in later[:3]))
    if raw.startswith(b"\xef\xbb\xbf"):
        facts.append("UTF-8 BOM")
    try:
        raw.decode("utf-8")
        facts.append("valid UTF-8" + ("" if max(raw, default=0) >= 0x80 else " (ASCII only)"))
    except UnicodeDecodeError as e:
        bad = raw.decode("utf-8", "replace").count("\ufffd") - raw.count(b"\xef\xbf\xbd")
        facts.append(f"invalid UTF-8 at byte {e.start} ({bad} bad sequences, "
                     f"bytes {raw[e.start:e.start + 4].hex(' ')})")
    return "; ".join(facts), (in_head[0][1] in UTF8_LABELS | UTF16_LABELS) if in_head else None


def first_difference(a, b):
    la, lb = a.splitlines(), b.splitlines()
    for i in range(max(len(la), len(lb))):
        x = la[i] if i < len(la) else "(end)"
        y = lb[i] if i < len(lb) else "(end)"
        if x != y:
            return i + 1, x, y
    return None, "", ""


def clip(s, width=110):
    return s if len(s) <= width else s[: width - 1] + "…"


def run_info(folder):
    path = pathlib.Path(folder) / RUN_INFO
    try:
        return json.loads(path.read_text(encoding="utf-8"))
    except (OSError, ValueError):
        return {}


def compare(dir_a, dir_b, pages_folder):
    a, b = pathlib.Path(dir_a), pathlib.Path(dir_b)
    for d in (a, b):
        if not d.is_dir():
            sys.exit(f"compare: {d} is not a folder")
    ids = sorted({p.stem for d in (a, b) for p in d.glob("*.txt")})
    if not ids:
        sys.exit("compare: no <id>.txt in either folder")
    info_a, info_b = run_info(a), run_info(b)
    pages = pathlib.Path(pages_folder or info_a.get("pages") or info_b.get("pages") or "")
    out = print
    out(f"# Chapter texts compared ({len(ids)} pages)")
    out("")
    for label, d, info in (("A", a, info_a), ("B", b, info_b)):
        served = f", served as `{info['content_type']}`" if info.get("content_type") else ""
        out(f"- {label}: `{d}`{served}")
    out("")
    same, differ, meta_differ, missing = [], [], [], []
    for page_id in ids:
        ta, tb = a / f"{page_id}.txt", b / f"{page_id}.txt"
        if not ta.exists() or not tb.exists():
            missing.append(page_id)
            continue
        text_a, text_b = ta.read_text(encoding="utf-8"), tb.read_text(encoding="utf-8")
        if text_a == text_b:
            same.append(page_id)
        else:
            differ.append((page_id, text_a, text_b))
        ja, jb = a / f"{page_id}.json", b / f"{page_id}.json"
        if ja.exists() and jb.exists() and json.loads(ja.read_text()) != json.loads(jb.read_text()):
            meta_differ.append(page_id)
    out(f"Identical chapter text: {len(same)} / {len(ids)} pages; differing: {len(differ)}"
        + (f"; in one folder only: {len(missing)}" if missing else "") + ".")
    declared = collections.Counter()
    for page_id in same:
        page = pages / f"{page_id}.html.gz"
        names_utf8 = charset_facts(gzip.decompress(page.read_bytes()))[1] if page.is_file() else "?"
        declared[{True: "UTF-8", False: "another charset", None: "nothing", "?": "page not found"}[names_utf8]] += 1
    if same:
        out("The identical pages' heads declare: "
            + ", ".join(f"{k} {declared[k]}" for k in ("UTF-8", "nothing", "another charset", "page not found")
                        if declared[k]) + ".")
    out(f"Title, author or date differ on {len(meta_differ)} pages"
        + (": " + ", ".join(p[:16] for p in meta_differ[:20]) + (" …" if len(meta_differ) > 20 else "")
           if meta_differ else "") + ".")
    if differ:
        out("")
        out("## Differing pages")
        out("")
        utf8_or_none = 0
        for page_id, text_a, text_b in differ:
            page = pages / f"{page_id}.html.gz"
            if page.is_file():
                facts, names_utf8 = charset_facts(gzip.decompress(page.read_bytes()))
                utf8_or_none += names_utf8 is not False
            else:
                facts = "page not found"
            line, x, y = first_difference(text_a, text_b)
            empty = [s for s, t in (("A", text_a), ("B", text_b)) if not t]
            out(f"- {page_id[:16]}: {facts}" + (f"; no text in {' and '.join(empty)}" if empty else ""))
            out(f"  - line {line} A: `{clip(x)}`")
            out(f"  - line {line} B: `{clip(y)}`")
        out("")
        out(f"Of the differing pages, {utf8_or_none} declare UTF-8 or nothing in their head.")
    if missing:
        out("")
        out("In one folder only: " + ", ".join(p[:16] for p in missing))


# --- Report ---------------------------------------------------------------------

def cell(status):
    return "-" if status is None else str(status)


def report(results, tallies, args, elapsed):
    kinds = args.kinds
    lines = []
    out = lines.append
    n = len(results)
    made = {k: sum(1 for r in results if r[k]["status"] == 0) for k in kinds}
    label = "" if args.yardstick == "extraction" else f", {args.yardstick}"
    out(f"# Whole-corpus run ({n} pages{label})")
    out("")
    served = "" if args.content_type == DEFAULT_CONTENT_TYPE else f"; pages served as `{args.content_type}`"
    out(f"inkfold: `{args.inkfold}`; wall time {elapsed / 60:.1f} min{served}.")
    out("")
    out("| | " + " | ".join(k.upper() for k in kinds) + " |")
    out("|---|" + "---|" * len(kinds))
    out("| books made | " + " | ".join(f"{made[k]} / {n}" for k in kinds) + " |")
    statuses = {k: collections.Counter(cell(r[k]["status"]) for r in results) for k in kinds}
    all_statuses = sorted(set().union(*statuses.values()), key=lambda s: (len(s), s))
    for s in all_statuses:
        out(f"| exit status {s} | " + " | ".join(str(statuses[k][s]) for k in kinds) + " |")
    row_slow, row_mem = [], []
    for k in kinds:
        slow = max(results, key=lambda r: r[k]["seconds"])
        mem = max(results, key=lambda r: r[k]["rss"])
        row_slow.append(f"{slow[k]['seconds']:.2f} s ({slow['id'][:12]})")
        row_mem.append(f"{mem[k]['rss']:.0f} MB ({mem['id'][:12]})")
    out("| slowest run | " + " | ".join(row_slow) + " |")
    out("| peak memory (max RSS) | " + " | ".join(row_mem) + " |")
    med = [sorted(r[k]["seconds"] for r in results)[n // 2] for k in kinds]
    out("| median run | " + " | ".join(f"{m:.2f} s" for m in med) + " |")
    if not args.no_check:
        for label, test in (("epubcheck clean (0 errors, 0 warnings)", lambda c: c and c[0] == 0 and c[1] == 0),
                            ("epubcheck errors", lambda c: c and c[0]),
                            ("epubcheck warnings only", lambda c: c and not c[0] and c[1]),
                            ("epubcheck did not finish", lambda c: c and c[0] is None)):
            out(f"| {label} | " + " | ".join(
                str(sum(1 for r in results if r[k].get("check") and test(r[k]["check"]))) for k in kinds) + " |")
    out("")
    out(f"Requests: pages served {tallies['page'].counts['page']}, other loopback requests (404) "
        f"{tallies['page'].counts['other']}; stand-in proxy refused "
        + ", ".join(f"{c} {m}" for m, c in sorted(tallies['proxy'].counts.items()))
        + f" for {len(tallies['proxy'].hosts)} outside hosts.")
    out("")
    out("## Every page")
    out("")
    letters = [k[0].upper() for k in kinds]
    out("| page | " + " | ".join(k.upper() for k in kinds) + " | warnings | seconds (" + "/".join(letters)
        + ") | MB (" + "/".join(letters) + ") | " + " | ".join(f"epubcheck {l} err/warn" for l in letters) + " |")
    out("|---|" + "---|" * (2 * len(kinds) + 3))
    for r in results:
        checks = []
        for k in kinds:
            c = r[k].get("check")
            checks.append("-" if not c else f"{cell(c[0])}/{cell(c[1])}")
        out(f"| {r['id'][:16]} | " + " | ".join(cell(r[k]["status"]) for k in kinds)
            + f" | {r[kinds[0]]['warnings']} | " + "/".join(f"{r[k]['seconds']:.2f}" for k in kinds)
            + " | " + "/".join(f"{r[k]['rss']:.0f}" for k in kinds) + " | " + " | ".join(checks) + " |")
    problems = []
    for r in results:
        for k in kinds:
            res = r[k]
            if res["status"] != 0:
                errs = [l for l in res["stderr"].splitlines() if l.startswith("error:")]
                problems.append(f"- {r['id'][:16]} {k.upper()}: status {res['status']}: "
                                + ("; ".join(errs) or res["stderr"].strip()[-300:]))
            c = res.get("check")
            if c and (c[0] != 0 or c[1] != 0):
                problems.append(f"- {r['id'][:16]} {k.upper()}: epubcheck {cell(c[0])} errors, {cell(c[1])} warnings")
                problems.extend(f"  - `{l[:400]}`" for l in c[2][:10])
        if r.get("text_problem"):
            problems.append(f"- {r['text_problem']}")
    out("")
    out("## Problems")
    out("")
    lines.extend(problems or ["None."])
    return "\n".join(lines) + "\n"


def parse_kinds(value):
    kinds = [k.strip() for k in value.split(",") if k.strip()]
    if not kinds or any(k not in KINDS for k in kinds):
        raise argparse.ArgumentTypeError("give epub, kepub or epub,kepub")
    return tuple(k for k in KINDS if k in kinds)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--inkfold", help="the inkfold binary")
    ap.add_argument("--yardstick", choices=("extraction", "wcxb"), default="extraction",
                    help="which page set --pages holds (default extraction); wcxb pages are scored with --texts")
    ap.add_argument("--pages", help="folder of <id>.html.gz pages")
    ap.add_argument("--content-type", default=DEFAULT_CONTENT_TYPE,
                    help=f"the Content-Type the page server sends (default '{DEFAULT_CONTENT_TYPE}')")
    ap.add_argument("--kinds", type=parse_kinds, default=KINDS, help="epub, kepub or epub,kepub (default both)")
    ap.add_argument("-j", type=int, default=2, help="epubcheck runs at once (default 2)")
    ap.add_argument("-c", dest="conversions", type=int, default=1,
                    help=f"conversions at once (default 1, at most {MAX_CONVERSIONS})")
    ap.add_argument("-o", dest="output", help="also write the report to this file")
    ap.add_argument("-k", dest="keep", help="keep the books in this folder")
    ap.add_argument("--no-check", action="store_true", help="skip epubcheck")
    ap.add_argument("--port", type=int, default=0,
                    help="serve the pages on this port of 127.0.0.1 (default: any free one)")
    ap.add_argument("--clock", help="run inkfold under faketime with the wall clock stopped at this time "
                    "('2026-01-02 03:04:05'), so that books from two builds can be compared byte for byte")
    ap.add_argument("--texts", help="write <id>.txt (chapter text) and <id>.json (title, author, date) here")
    ap.add_argument("--no-score", action="store_true", help="with --texts on wcxb: do not run score.py")
    ap.add_argument("--compare", nargs=2, metavar=("DIR_A", "DIR_B"),
                    help="compare two --texts folders page by page instead of converting")
    ap.add_argument("only", nargs="*", help="page id prefixes to run (default: all)")
    args = ap.parse_args()

    if args.compare:
        signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # quietly, when piped into head
        compare(*args.compare, args.pages)
        return
    if not args.inkfold or not args.pages:
        ap.error("--inkfold and --pages are needed unless --compare is given")
    if not pathlib.Path(args.pages).is_dir():
        print(f"corpus: {args.pages} is absent; skipping", file=sys.stderr)
        return
    args.conversions = max(1, min(MAX_CONVERSIONS, args.conversions))
    if not args.no_check and (not os.path.exists(EPUBCHECK_JAR) or not shutil.which("java")):
        print("epubcheck is not installed; books are not checked", file=sys.stderr)
        args.no_check = True

    pages = load_pages(args.pages, args.only)
    if not pages:
        sys.exit("no pages found")
    texts = pathlib.Path(args.texts) if args.texts else None
    if texts:
        texts.mkdir(parents=True, exist_ok=True)
        # The texts come from the EPUB, or from the KEPUB when no EPUB is made.
        text_kind = "epub" if "epub" in args.kinds else "kepub"
    tallies = {"page": Counter(), "proxy": Counter()}
    if args.clock and not shutil.which("faketime"):
        sys.exit("--clock needs faketime (Debian package faketime)")
    site = page_server(pages, tallies["page"], args.content_type, args.port)
    proxy = stand_in_proxy(tallies["proxy"])
    env = check_env(proxy.server_address[1])
    books = pathlib.Path(args.keep) if args.keep else pathlib.Path(tempfile.mkdtemp(prefix="inkfold-corpus-"))
    books.mkdir(parents=True, exist_ok=True)
    start = time.monotonic()
    results = []
    progress = threading.Lock()

    def one_page(name):
        page_id = name[: -len(".html")]
        url = f"http://127.0.0.1:{site.server_address[1]}/{name}"
        r = {"id": page_id}
        for kind in args.kinds:
            out = books / (page_id + (".kepub.epub" if kind == "kepub" else ".epub"))
            status, err, secs, rss = convert(args.inkfold, url, out, kind, env, args.clock)
            warnings = sum(1 for line in err.splitlines() if line.startswith("warning:"))
            r[kind] = {"status": status, "stderr": err, "seconds": secs, "rss": rss,
                       "warnings": warnings, "book": out if status == 0 else None}
        if texts:
            r["text_problem"] = write_texts(texts, page_id, r[text_kind]["book"])
        return r

    try:
        names = sorted(pages)
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.conversions) as pool:
            for i, r in enumerate(pool.map(one_page, names), 1):
                results.append(r)
                with progress:
                    print(f"[{i}/{len(pages)}] {r['id'][:16] } "
                          + " ".join(f"{k} {r[k]['status']}" for k in args.kinds)
                          + f" {r[args.kinds[0]]['seconds']:.2f}s", file=sys.stderr, flush=True)
        if not args.no_check:
            jobs = [(r, k) for r in results for k in args.kinds if r[k]["book"]]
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

    elapsed = time.monotonic() - start
    text = report(results, tallies, args, elapsed)
    if texts:
        (texts / RUN_INFO).write_text(json.dumps({
            "yardstick": args.yardstick, "pages": str(pathlib.Path(args.pages).resolve()),
            "content_type": args.content_type, "from": text_kind, "inkfold": args.inkfold,
            "wall_seconds": round(elapsed, 1)}, indent=1) + "\n", encoding="utf-8")
        scorer = pathlib.Path(args.pages).resolve().parent / "score.py"
        if args.yardstick == "wcxb" and not args.no_score and scorer.is_file():
            scored = subprocess.run([sys.executable, str(scorer), str(texts)], capture_output=True, text=True)
            text += "\n## Score (score.py)\n\n```\n" + scored.stdout + scored.stderr + "```\n"
    sys.stdout.write(text)
    if args.output:
        pathlib.Path(args.output).write_text(text)
    if tallies["proxy"].counts.total() == 0:
        print("note: the stand-in proxy received no request", file=sys.stderr)


if __name__ == "__main__":
    main()
