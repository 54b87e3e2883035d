#!/usr/bin/env bash
# Measures extraction and page metadata on the second yardstick (882 article
# and documentation pages with their true text, title, author and date):
# builds a Release inkfold-extract in build-bench/, runs the program's order
# (decode, parse, prepare, extract, clean) on every saved page, writes <id>.txt (the
# cleaned article's text) and <id>.json (title, author and publication day as
# the book carries them), scores them by page type with the yardstick's own
# scorer and reports the time per page. Skips (status 0) when the yardstick
# is absent.
#
# usage: bench/wcxb.sh [--keep DIR] [--csv pages.csv] [--only id,id,...]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/common.sh"
shared=${INKFOLD_SHARED_DIR:-$root/../shared}
data=$shared/bench/wcxb
build=${INKFOLD_BENCH_BUILD:-$root/build-bench}

csv=""
keep=""
only=""
while [ $# -gt 0 ]; do
  case $1 in
    --csv) csv=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    *) echo "usage: $0 [--keep DIR] [--csv pages.csv] [--only id,id,...]" >&2; exit 2 ;;
  esac
done

if [ ! -d "$data/html" ]; then
  echo "skipped: no yardstick at $data"
  exit 0
fi

tool=$(build_extract "$root" "$build")
output_folder "$keep"
pred=$out/pred
mkdir -p "$pred" "$out/stderr"
times=$out/times.txt
: >"$times"

# "<id> <url>" a line, from the ground truth.
python3 - "$data/ground-truth" "$only" >"$out/urls.txt" <<'PY'
import json, sys
from pathlib import Path
only = set(filter(None, sys.argv[2].split(',')))
for f in sorted(Path(sys.argv[1]).glob('*.json')):
    if only and f.stem not in only:
        continue
    print(f.stem, json.loads(f.read_text(encoding='utf-8')).get('url') or 'https://example.invalid/')
PY

none=()
while read -r id address; do
  page=$data/html/$id.html.gz
  [ -f "$page" ] || continue
  rc=0
  "$tool" -product -time -url "$address" -out "$pred/$id" "$page" >/dev/null 2>"$out/stderr/$id.txt" || rc=$?
  [ "$rc" -eq 3 ] && none+=("$id")
  sed -n 's/^time: parse \([0-9.]*\) ms, extract \([0-9.]*\) ms$/\1 \2/p' "$out/stderr/$id.txt" >>"$times"
done <"$out/urls.txt"

python3 "$data/score.py" "$pred" ${csv:+--csv "$csv"}
echo "pages without an article (status 3): ${#none[@]}${none[*]:+ (${none[*]})}"

time_summary "$times"
