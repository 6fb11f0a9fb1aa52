#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in a folder of their own and runs each one for
# a bounded time from its seed corpus (fuzz/corpus/<target>); a crash, a sanitizer report
# or a leak fails the run and leaves the input under <build>/artifacts. Each target's output
# goes to <build>/logs/<target>.log; the run prints one line a target with the random seed it
# used (FUZZ_SEED=<seed> scripts/fuzz.sh replays a run with it), and a failure's report.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${FUZZ_BUILD:-build-fuzz}
total_seconds=${FUZZ_SECONDS:-60}

targets=()
for dir in fuzz/corpus/*/; do
  targets+=("$(basename "$dir")")
done

cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKESTROVA_FUZZ=ON -DKESTROVA_SANITIZE=ON -DKESTROVA_WERROR=ON >/dev/null
cmake --build "$build" -j 4 --target "${targets[@]}"

seconds=$(( total_seconds / ${#targets[@]} ))
logs="$build/logs"
mkdir -p "$build/artifacts" "$logs"
# The program's log lines start with a time stamp. A fuzz target logs nothing: the lines would
# drown a finding's report, and writing them slows the run.
stamped='^[0-9]{2}:[0-9]{2}:[0-9]{2}: '
# A figure of libFuzzer's final statistics in a target's output.
final() { sed -n "s/^stat::$2: *//p" "$1"; }
echo "fuzzing ${#targets[@]} targets for ${seconds}s each; libFuzzer's output goes to $logs"
for target in "${targets[@]}"; do
  # New inputs go to the build folder; the committed seeds stay as they are.
  mkdir -p "$build/corpus/$target"
  seed=${FUZZ_SEED:-$(( (RANDOM << 15 | RANDOM) + 1 ))}
  log="$logs/$target.log"
  replay="replay: FUZZ_SEED=$seed scripts/fuzz.sh"
  if ! "$build/bin/$target" -seed="$seed" -max_total_time="$seconds" -max_len=16384 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" "$build/corpus/$target" \
      "fuzz/corpus/$target" > "$log" 2>&1; then
    # The report without libFuzzer's progress lines: the finding, its stack and the input's file.
    grep -v -E '^#[0-9]+[[:space:]]' "$log" >&2 || true
    echo "$target failed with -seed=$seed (whole output: $log; $replay)" >&2
    exit 1
  fi
  logged=$(grep -c -E "$stamped" "$log" || true)
  if [ "$logged" -gt 0 ]; then
    grep -m 3 -E "$stamped" "$log" >&2
    echo "$target logged $logged lines of its own (whole output: $log): fuzz targets log nothing" >&2
    exit 1
  fi
  echo "$target: $(final "$log" number_of_executed_units) inputs ($(final "$log" average_exec_per_sec) a second)," \
    "$(final "$log" new_units_added) new in $build/corpus/$target, no finding; -seed=$seed ($replay)"
done
