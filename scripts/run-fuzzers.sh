#!/usr/bin/env bash
# Runs every fuzz target of a build for a bounded time from its seed corpus.
# Fails when any target reports a finding.
set -euo pipefail
build=${1:?usage: run-fuzzers.sh BUILD_DIR [SECONDS]}
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)

shopt -s nullglob
status=0
for fuzzer in "$build"/fuzz/*/fuzz_*; do
  [[ -x "$fuzzer" && -f "$fuzzer" ]] || continue
  name=$(basename "$fuzzer")
  name=${name#fuzz_}
  work=$(mktemp -d)
  cp -r "$root/fuzz/$name/corpus/." "$work/" 2>/dev/null || true
  echo "fuzz_$name: ${seconds}s"
  if ! "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=10 \
      -print_final_stats=1 -artifact_prefix="$build/fuzz-$name-" "$work" \
      > "$build/fuzz-$name.log" 2>&1; then
    echo "fuzz_$name: FINDING (log: $build/fuzz-$name.log)"
    tail -40 "$build/fuzz-$name.log"
    status=1
  else
    grep -E '^stat::number_of_executed_units' "$build/fuzz-$name.log" || true
  fi
  rm -rf "$work"
done
exit $status
