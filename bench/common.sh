# Shared by the yardstick scripts (sourced, not run): the Release build of
# inkfold-extract, the output folder and the summary of the times per page.

# Builds inkfold-extract in build folder $2 from source root $1 and prints its path.
build_extract() {
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DINKFOLD_TESTS=OFF >/dev/null
  cmake --build "$2" --target inkfold-extract -j1 >/dev/null
  echo "$2/inkfold-extract"
}

# Sets out to folder $1, or to a temporary folder removed when the script exits.
output_folder() {
  out=${1:-$(mktemp -d)}
  mkdir -p "$out"
  [ -n "$1" ] || trap 'rm -rf "$out"' EXIT
}

# Prints the medians and maxima of the "parse extract" millisecond pairs in file $1.
time_summary() {
  python3 - "$1" <<'PY'
import statistics, sys
rows = [tuple(map(float, l.split())) for l in open(sys.argv[1]) if l.strip()]
if rows:
    total = sorted(p + e for p, e in rows)
    ext = sorted(e for _, e in rows)
    print(f"pages timed: {len(rows)}")
    print(f"parse + extract per page: median {statistics.median(total):.1f} ms, max {total[-1]:.1f} ms")
    print(f"extract alone per page:   median {statistics.median(ext):.1f} ms, max {ext[-1]:.1f} ms")
PY
}
