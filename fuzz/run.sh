#!/usr/bin/env bash
# Runs the fuzz targets of a fuzz build.
#   fuzz/run.sh BUILD_DIR SECONDS [TARGET...]
# First replays fuzz/regressions/<target>/ (every past finding must stay
# fixed), then fuzzes each target for SECONDS from the seed corpus into a
# work corpus under BUILD_DIR/fuzz/work/<target>. Findings are written to
# BUILD_DIR/fuzz/findings/<target>/ and make the script fail.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)"
secs="$2"
shift 2
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(url png workspace_json dispatch update_manifest minisign)
fi

export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

if [ ! -d "$build/fuzz/corpus" ]; then
  cmake --build "$build" --target fuzz_corpora >/dev/null
fi

# Limits: any single allocation over 128 MiB from one input is a finding.
opts=(-malloc_limit_mb=128 -rss_limit_mb=2048 -timeout=10 -print_final_stats=1)
status=0
for t in "${targets[@]}"; do
  bin="$build/fuzz/fuzz_$t"
  work="$build/fuzz/work/$t"
  findings="$build/fuzz/findings/$t"
  mkdir -p "$work" "$findings"
  if [ -d "$here/regressions/$t" ] && [ -n "$(ls -A "$here/regressions/$t")" ]; then
    "$bin" "${opts[@]}" "$here/regressions/$t"/* >"$build/fuzz/$t.regressions.log" 2>&1 || {
      echo "fuzz $t: a regression input fails again (see $build/fuzz/$t.regressions.log)"
      status=1
      continue
    }
  fi
  if "$bin" "${opts[@]}" -max_total_time="$secs" -artifact_prefix="$findings/" \
      "$work" "$build/fuzz/corpus/$t" >"$build/fuzz/$t.log" 2>&1; then
    echo "fuzz $t: ${secs}s, $(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$build/fuzz/$t.log" | grep -oE '[0-9]+$') runs, no finding"
  else
    echo "fuzz $t: FINDING, see $build/fuzz/$t.log and $findings/"
    status=1
  fi
done
exit $status
