#!/usr/bin/env bash
# Measures the article extractor on the extraction yardstick: builds a Release
# inkfold-extract in build-bench/, runs it over every saved page, scores the
# texts with the yardstick's scorer and reports the time per page for parse
# and extraction. Skips (status 0) when the yardstick is absent.
#
# usage: bench/extraction.sh [--product] [--csv pages.csv] [--keep DIR]
#   --product  measure the program's order (parse, prepare, extract, clean):
#              the text scored is that of the cleaned content
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/common.sh"
shared=${INKFOLD_SHARED_DIR:-$root/../shared}
data=$shared/bench/extraction
build=${INKFOLD_BENCH_BUILD:-$root/build-bench}

csv=""
keep=""
mode=""
while [ $# -gt 0 ]; do
  case $1 in
    --csv) csv=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    --product) mode=-product; shift ;;
    *) echo "usage: $0 [--product] [--csv pages.csv] [--keep DIR]" >&2; exit 2 ;;
  esac
done

if [ ! -d "$data/html" ]; then
  echo "skipped: no yardstick at $data"
  exit 0
fi

tool=$(build_extract "$root" "$build")
output_folder "$keep"
texts=$out/texts
mkdir -p "$texts" "$out/stderr"
times=$out/times.txt
: >"$times"

# The page addresses, one "<id> <url>" a line.
python3 - "$data/ground-truth.json" >"$out/urls.txt" <<'PY'
import json, sys
for k, v in json.load(open(sys.argv[1], encoding="utf-8")).items():
    print(k, v.get("url") or "https://example.invalid/")
PY

while read -r id address; do
  page=$data/html/$id.html.gz
  [ -f "$page" ] || continue
  if ! "$tool" $mode -time -url "$address" "$page" >"$texts/$id.txt" 2>"$out/stderr/$id.txt"; then
    : >"$texts/$id.txt"
  fi
  sed -n 's/^time: parse \([0-9.]*\) ms, extract \([0-9.]*\) ms$/\1 \2/p' "$out/stderr/$id.txt" >>"$times"
done <"$out/urls.txt"

python3 "$data/score.py" "$texts" ${csv:+--csv "$csv"}

time_summary "$times"
