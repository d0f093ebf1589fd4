#!/usr/bin/env bash
# SIGKILL during writes: RUNS times (default 200) a profile write and a registry
# write (kmKillWriteHelper, built into build/bin) are killed at a random moment;
# afterwards the file must hold the old or the new content, never a mix, and
# must read. Prints one table row per kind. Exit 1 when anything was torn or
# unreadable. Not part of the test command.
#
#   bash bench/kill-writes.sh [RUNS]      BUILD_DIR (default: build)
set -euo pipefail
set +m # no job-control notices for the killed writers
cd "$(dirname "$0")/.."
. scripts/lib/stage.sh
RUNS=${1:-200}
HELPER=${BUILD_DIR:-build}/bin/kmKillWriteHelper
[ -x "$HELPER" ] || { echo "kill-writes: build $HELPER first (cmake --build build --target kmKillWriteHelper)" >&2; exit 2; }

stage_begin kmkill
work=$STAGE
export KM_REGISTRY_ROOT="$work/registry"
mkdir -p "$KM_REGISTRY_ROOT"
profile="$work/profiles/Desk.profile"
mkdir -p "$work/profiles"

write_cmd() { # kind n
  if [ "$1" = profile ]; then echo "$HELPER profile-write $profile $2"; else echo "$HELPER registry-write $2"; fi
}
read_cmd() {
  if [ "$1" = profile ]; then "$HELPER" profile-read "$profile"; else "$HELPER" registry-read; fi
}

now_us() { date +%s%6N; }

printf '%-9s %6s %8s %14s %8s %8s %6s %12s %10s\n' kind runs killed mid-write old new torn unreadable "write(us)"
status=0
for kind in profile registry; do
  # Old content 0 to begin with; the time of one whole write sets the kill window.
  $(write_cmd $kind 0) >/dev/null
  t0=$(now_us)
  for _ in 1 2 3 4 5; do $(write_cmd $kind 0) >/dev/null; done
  per_write=$(( ($(now_us) - t0) / 5 ))
  current=0
  killed=0 mid=0 old=0 new=0 torn=0 unreadable=0
  for ((i = 1; i <= RUNS; i++)); do
    marks="$work/marks"
    $(write_cmd $kind $i) >"$marks" 2>/dev/null &
    pid=$!
    # A random moment from the start to a little after a whole write's time.
    delay_us=$(( (RANDOM * 32768 + RANDOM) % (per_write * 12 / 10 + 1) ))
    sleep "$(printf '0.%06d' "$delay_us")"
    kill -KILL "$pid" 2>/dev/null || true
    rc=0
    { wait "$pid"; } 2>/dev/null || rc=$?
    if [ $rc -eq 137 ]; then
      killed=$((killed + 1))
      if grep -q '^w' "$marks" && ! grep -q '^d' "$marks"; then mid=$((mid + 1)); fi
    fi
    if ! got=$(read_cmd $kind 2>/dev/null); then
      unreadable=$((unreadable + 1))
    elif [ "$got" = "$i" ]; then
      new=$((new + 1)); current=$i
    elif [ "$got" = "$current" ]; then
      old=$((old + 1))
    else
      torn=$((torn + 1))
    fi
  done
  printf '%-9s %6d %8d %14d %8d %8d %6d %12d %10d\n' $kind "$RUNS" $killed $mid $old $new $torn $unreadable $per_write
  [ $torn -eq 0 ] && [ $unreadable -eq 0 ] || status=1
done
leftovers=$(find "$work" -name '*.tmp.*' | wc -l)
echo "temporary files left by killed writes: $leftovers (never read; each successful write removes those of writers that are gone)"
exit $status
