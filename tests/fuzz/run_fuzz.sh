#!/usr/bin/env bash
# Builds the fuzz targets of the bitmap and PNG readers with clang in a build
# folder of their own and fuzzes them side by side, so that the whole run takes about
# SECONDS seconds. Exits non-zero when a target finds a crash, a leak, a hang
# or a wrong image; the input that did it is left in the artifacts folder.
#   tests/fuzz/run_fuzz.sh SECONDS      (build folder: build/fuzz, or $LANDSCAPE_FUZZ_BUILD)
set -euo pipefail

if [ $# -ne 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: $0 SECONDS" >&2
  exit 2
fi
budget=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${LANDSCAPE_FUZZ_BUILD:-$root/build/fuzz}
targets=(fuzz_load_bitmap fuzz_load_height_map fuzz_load_png)
corpora=(bitmap height_map png)

configure=(-S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++
           -DLANDSCAPE_FUZZ=ON -DLANDSCAPE_TESTS=OFF -DLANDSCAPE_BENCH=OFF)
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null; then
  configure+=(-G Ninja)
fi
cmake "${configure[@]}" >/dev/null
# Only the readers and the fuzz programs: other modules need not build.
cmake --build "$build" --target "${targets[@]}" make_fuzz_seeds

seeds=$build/fuzz-seeds
rm -rf "$seeds"
"$build/tests/fuzz/make_fuzz_seeds" "$seeds"

# Whatever the build took comes off the fuzzing time.
fuzz_seconds=$((budget - SECONDS))
[ "$fuzz_seconds" -ge 10 ] || fuzz_seconds=10

pids=()
for i in "${!targets[@]}"; do
  name=${targets[$i]}
  corpus=$build/fuzz-corpus/${corpora[$i]}
  artifacts=$build/fuzz-artifacts/$name
  mkdir -p "$corpus" "$artifacts"
  # -close_fd_mask=3: the readers' refusal lines go to standard output and
  # their warnings to standard error; the fuzzer's own lines still show.
  "$build/tests/fuzz/$name" "$corpus" "$seeds/${corpora[$i]}" \
    -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=3 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" >"$build/$name.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  name=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/$name.log" | grep -o '[0-9]*$' || true)
    echo "$name: no finding in ${fuzz_seconds}s (${runs:-?} runs)"
  else
    status=1
    echo "$name: FINDING, see $build/$name.log" >&2
    tail -n 40 "$build/$name.log" >&2
    ls "$build/fuzz-artifacts/$name" >&2 || true
  fi
done
exit "$status"
