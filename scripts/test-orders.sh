#!/usr/bin/env bash
# Runs every test program of a build whole, once in its own order and once for each of three
# shuffle seeds, so that no test relies on what another left behind (ctest runs each test in a
# process of its own and never sees that). Each seed is printed, so a failing order can be
# run again with --gtest_shuffle --gtest_random_seed=SEED. Fails when any run fails or when the
# build holds no test program.
#   scripts/test-orders.sh [BUILD_DIR]   (default build-test)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-test}
if [[ ! -d $build/tests ]]; then
  echo "test-orders: no test programs in $build/tests (build it first)" >&2
  exit 1
fi

# Seeds differ from run to run so that CI keeps trying new orders; DRUML_TEST_SEEDS repeats some.
read -r -a seeds <<<"${DRUML_TEST_SEEDS:-$((RANDOM + 1)) $((RANDOM + 1)) $((RANDOM + 1))}"
status=0
programs=0
for exe in "$build"/tests/druml_test_*; do
  [[ -f $exe && -x $exe ]] || continue
  programs=$((programs + 1))
  name=$(basename "$exe")
  log=$build/tests/$name.orders.log
  : >"$log"
  for seed in none "${seeds[@]}"; do
    if [[ $seed == none ]]; then
      args=()
      what="in order"
    else
      args=(--gtest_shuffle "--gtest_random_seed=$seed")
      what="shuffled, seed $seed"
    fi
    if "$exe" "${args[@]}" >>"$log" 2>&1; then
      echo "$name: $what: passed"
    else
      echo "$name: $what: FAILED (status $?; $log)"
      status=1
    fi
  done
done
if ((programs == 0)); then
  echo "test-orders: no test programs in $build/tests" >&2
  exit 1
fi
exit $status
