#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in a folder of their own and runs each one for
# a bounded time from its seed corpus (fuzz/corpus/<target>); a crash, a sanitizer report
# or a leak fails the run and leaves the input under <build>/artifacts. Each run prints the
# random seed it used; FUZZ_SEED=<seed> scripts/fuzz.sh replays a failed run with it.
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
mkdir -p "$build/artifacts"
for target in "${targets[@]}"; do
  # New inputs go to the build folder; the committed seeds stay as they are.
  mkdir -p "$build/corpus/$target"
  seed=${FUZZ_SEED:-$(( (RANDOM << 15 | RANDOM) + 1 ))}
  echo "fuzzing $target for ${seconds}s with -seed=$seed (replay: FUZZ_SEED=$seed scripts/fuzz.sh)"
  "$build/bin/$target" -seed="$seed" -max_total_time="$seconds" -max_len=16384 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target-" "$build/corpus/$target" "fuzz/corpus/$target"
done
