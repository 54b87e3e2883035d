#!/usr/bin/env bash
# Measures two peer article extractors, Readability.js and Defuddle (under
# jsdom, on the saved pages, no network), on the second yardstick (882 article
# and documentation pages) and scores each with the yardstick's own scorer, so
# that inkfold's figures from bench/wcxb.sh can be set beside theirs. Installs
# the pinned peers with `npm ci` into bench/peers/node_modules when missing.
# Skips (status 0) when the yardstick or Node is absent. A full run takes about
# 40 minutes on two busy cores (Readability 7, Defuddle 35).
#
# usage: bench/peers/wcxb.sh [--keep DIR] [--only id,id,...] [readability] [defuddle]
#   --keep DIR  write the outputs to DIR/<peer>/ and keep them (else a temporary
#               folder, removed at exit)
#   --only ids  run and score only these pages
#   peer names  run only these peers (default: both)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
shared=${INKFOLD_SHARED_DIR:-$root/../shared}
data=$shared/bench/wcxb

keep=""
only=""
peers=()
usage() { echo "usage: $0 [--keep DIR] [--only id,id,...] [readability] [defuddle]" >&2; exit 2; }
while [ $# -gt 0 ]; do
  case $1 in
    --keep) [ $# -ge 2 ] || usage; keep=$2; shift 2 ;;
    --only) [ $# -ge 2 ] || usage; only=$2; shift 2 ;;
    readability|defuddle) peers+=("$1"); shift ;;
    *) usage ;;
  esac
done
[ ${#peers[@]} -gt 0 ] || peers=(readability defuddle)

if [ ! -d "$data/html" ]; then
  echo "skipped: no yardstick at $data"
  exit 0
fi
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "skipped: node and npm are needed to run the peers"
  exit 0
fi

if [ ! -d "$here/node_modules" ]; then
  (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
fi

out=${keep:-$(mktemp -d)}
mkdir -p "$out"
[ -n "$keep" ] || trap 'rm -rf "$out"' EXIT

# With --only, score against just those pages: the scorer, unchanged, beside
# links to their ground truth (a missing text would otherwise count as empty).
scorer=$data/score.py
if [ -n "$only" ]; then
  sub=$out/yardstick
  rm -rf "$sub"
  mkdir -p "$sub/ground-truth"
  cp "$data/score.py" "$sub/"
  IFS=, read -r -a ids <<<"$only"
  for id in "${ids[@]}"; do
    [ -n "$id" ] || continue
    if [ ! -f "$data/ground-truth/$id.json" ]; then
      echo "unknown page id: $id" >&2
      exit 2
    fi
    ln -s "$data/ground-truth/$id.json" "$sub/ground-truth/$id.json"
  done
  scorer=$sub/score.py
fi

start=$(date +%s)
# The heap cap keeps a stray page from taking the machine; a page needs far less.
node --max-old-space-size=2048 "$here/run.mjs" "$data" "$out" "${peers[@]}" ${only:+--only "$only"}
echo "peers ran in $(( $(date +%s) - start )) s"

for peer in "${peers[@]}"; do
  case $peer in
    readability) label="Readability.js" ;;
    defuddle) label="Defuddle" ;;
  esac
  echo
  echo "== $label"
  python3 "$scorer" "$out/$peer"
done
