#!/usr/bin/env bash
# apply --all on twelve simulated microphones against one microphone's apply,
# in the same run and on the same simulator: ROUNDS (default 3) interleaved
# pairs with the default pauses (200 ms before each step, 1 s around the
# restart) and ROUNDS pairs without pauses (the exchanges alone). Prints every
# time, the medians and the ratio (target: apply --all at most 1.5 times the
# single apply). Not part of the test command.
#
#   bash bench/fleet-apply.sh [ROUNDS]    BUILD_DIR (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/stage.sh
ROUNDS=${1:-3}
BIN=${BUILD_DIR:-build}/bin
for p in kmdsp kmMicSim; do
  [ -x "$BIN/$p" ] || { echo "fleet-apply: build $BIN/$p first (cmake --build build --target kmdsp kmMicSim)" >&2; exit 2; }
done

stage_begin kmfleet
work=$STAGE
stage_private_home
export KM_DEVICE_SIM=$work/sim.sock
mics=()
for i in $(seq -w 1 12); do mics+=(--mic "B$i:Q3100"); done
stage_sim "$BIN/kmMicSim" --no-audio "${mics[@]}"

# A profile apart from the factory settings, so that every step changes something.
profile=$work/bench.profile
"$BIN/kmdsp" save --sn B01 "$profile"
sed -i 's/DspVolume="145"/DspVolume="120"/; s/LPF="0"/LPF="4"/' "$profile"

now() { date +%s.%N; }
seconds() { # command... -> elapsed seconds; fails the bench when the command fails
  local start end
  start=$(now)
  "$@" >"$work/out" 2>&1 || { cat "$work/out" >&2; echo "fleet-apply: $* failed" >&2; exit 1; }
  end=$(now)
  echo "$end - $start" | bc
}
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }

for pauses in default none; do
  opts=()
  [ "$pauses" = none ] && opts=(--step-pause 0 --restart-pause 0)
  singles=() alls=()
  for round in $(seq "$ROUNDS"); do
    s=$(seconds "$BIN/kmdsp" apply --sn B01 "${opts[@]}" "$profile")
    a=$(seconds "$BIN/kmdsp" apply --all "${opts[@]}" "$profile")
    grep -q '^12 of 12 microphones applied' "$work/out" || { cat "$work/out" >&2; exit 1; }
    singles+=("$s") alls+=("$a")
    printf 'pauses %-7s round %d: one microphone %6.2f s, twelve %6.2f s\n' "$pauses" "$round" "$s" "$a"
  done
  ms=$(median "${singles[@]}") ma=$(median "${alls[@]}")
  printf 'pauses %-7s median: one microphone %6.2f s, twelve %6.2f s, ratio %.2f (target <= 1.5)\n' \
    "$pauses" "$ms" "$ma" "$(echo "$ma / $ms" | bc -l)"
done
