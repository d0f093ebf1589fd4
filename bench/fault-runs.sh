#!/usr/bin/env bash
# Fault runs of `kmvox monitor` on a simulated microphone (not part of the test
# command): while kmvox monitors,
#   (a) the sound server is killed and started again: kmvox neither crashes nor
#       hangs, says what happened, and monitors again by itself within 5 s of the
#       server's return;
#   (b) 100 unplug/plug cycles of the microphone: monitoring resumes each time,
#       and kmvox's resident memory after is within 2 MB of before;
#   (c) the default output switched 50 times: monitoring follows it.
# Prints a table of what was tried and what held; exits 1 when something did not.
#
#   bash bench/fault-runs.sh [--server pulseaudio|pipewire] [--build DIR] [--cycles N] [--switches N]
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
. scripts/lib/stage.sh
SERVER=pulseaudio
BUILD=build
CYCLES=100
SWITCHES=50
while [ $# -gt 0 ]; do
  case $1 in
  --server) SERVER=$2; shift 2 ;;
  --build) BUILD=$2; shift 2 ;;
  --cycles) CYCLES=$2; shift 2 ;;
  --switches) SWITCHES=$2; shift 2 ;;
  *) echo "usage: $0 [--server pulseaudio|pipewire] [--build DIR] [--cycles N] [--switches N]" >&2; exit 2 ;;
  esac
done
BIN=$ROOT/$BUILD/bin
export KM_TEST_SERVER=$SERVER
for p in kmvox kmMicSim; do
  [ -x "$BIN/$p" ] || { echo "fault-runs: $BIN/$p is not built" >&2; exit 2; }
done

stage_begin kmfault
DIR=$STAGE
SRV=$DIR/server
VOX_PID=''
# kmvox ends first (by Ctrl-C, as a user ends it), before the simulator and the server.
end_vox() { [ -n "$VOX_PID" ] && kill -INT "$VOX_PID" 2>/dev/null && wait "$VOX_PID" 2>/dev/null; }
stage_sound_server
ADDRESS=$PULSE_SERVER
mkdir -p "$DIR/home" "$DIR/log"
export KM_DEVICE_SIM=$DIR/sim.sock KM_REGISTRY_ROOT=$DIR/registry HOME=$DIR/home
export XDG_STATE_HOME=$DIR/home/state XDG_CONFIG_HOME=$DIR/home/config XDG_DATA_HOME=$DIR/home/data
export XDG_RUNTIME_DIR=$DIR/home NO_COLOR=1
SERIAL=SN-FAULT1

stage_sim "$BIN/kmMicSim" --signal tone:1000:-6 --mic "$SERIAL:Q3000"
stage_sim_sources "$SERIAL"
"$BIN/kmvox" monitor --json --log-dir "$DIR/log" >"$DIR/vox.out" 2>"$DIR/vox.err" &
VOX_PID=$!
stage_at_exit end_vox

alive() { kill -0 "$VOX_PID" 2>/dev/null; }
lines() { wc -l <"$DIR/vox.out"; }
# Seconds until kmvox prints 3 lines hearing the tone after line $1, or -1 after $2 s.
tone_after() {
  local from=$1 limit=$2 start now
  start=$(date +%s.%N)
  while :; do
    if tail -n +"$((from + 1))" "$DIR/vox.out" |
      awk -F'"peak_hz":' '{ split($2, a, ","); if (a[1] > 980 && a[1] < 1020 && $0 ~ /"capture":[1-9]/) n++ } END { exit !(n >= 3) }'; then
      now=$(date +%s.%N)
      printf '%.1f\n' "$(echo "$now - $start" | bc)"
      return 0
    fi
    now=$(date +%s.%N)
    if [ "$(echo "$now - $start > $limit" | bc)" = 1 ] || ! alive; then
      echo -1
      return 1
    fi
    sleep 0.05
  done
}
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$VOX_PID/status"; }

declare -a ROWS
row() { ROWS+=("$(printf '%-44s | %-34s | %s' "$1" "$2" "$3")"); }
FAILED=0
held() { if [ "$1" = yes ]; then echo held; else FAILED=1; echo "DID NOT HOLD"; fi; }

if [ "$(tone_after 0 10)" = -1 ]; then
  echo "fault-runs: kmvox never monitored the microphone" >&2
  cat "$DIR/vox.err" >&2
  exit 1
fi

# (a) the server killed and started again
before=$(lines)
kill -KILL "$(cat "$SRV/pid")"
for _ in $(seq 100); do grep -q "went away" "$DIR/vox.err" && break; sleep 0.05; done
said=$(grep -c "went away" "$DIR/vox.err")
sleep 2
KM_PULSE_OWNER=$$ "$STAGE_SOUND_SERVER" start "$SRV" >/dev/null || echo "fault-runs: the server did not start again" >&2
back=$(tone_after "$(lines)" 15)
ok=no
alive && [ "$said" -ge 1 ] && [ "$back" != -1 ] && [ "$(echo "$back <= 5" | bc)" = 1 ] && ok=yes
row "(a) server killed, started again after 2 s" "said so: $said, monitoring after ${back}s" "$(held $ok)"

# A sound server that ended by itself (PipeWire's pulse server 0.3.65 has
# crashed in libpipewire during the unplug cycles at times) fails the rows
# that need it at once instead of retrying every step.
server_up() { pactl -s "$ADDRESS" info >/dev/null 2>&1; }
gone() { server_up || echo " (the sound server ended by itself)"; }

# (b) unplug/plug cycles
rss0=$(rss_kb)
resumed=0
for i in $(seq "$CYCLES"); do
  "$BIN/kmMicSim" ctl --socket "$DIR/sim.sock" unplug "$SERIAL" >/dev/null
  for _ in $(seq 100); do
    [ "$(grep -c "went away" "$DIR/vox.err")" -gt "$said" ] && break
    sleep 0.02
  done
  said=$(grep -c "went away" "$DIR/vox.err")
  "$BIN/kmMicSim" ctl --socket "$DIR/sim.sock" plug "$SERIAL" >/dev/null
  [ "$(tone_after "$(lines)" 10)" != -1 ] && resumed=$((resumed + 1))
  alive && server_up || break
done
rss1=$(rss_kb)
growth=$(((${rss1:-0} - ${rss0:-0}) / 1024))
ok=no
alive && [ "$resumed" = "$CYCLES" ] && [ "$(((${rss1:-0} - ${rss0:-0})))" -le 2048 ] && ok=yes
row "(b) $CYCLES unplug/plug cycles" "resumed $resumed, RSS ${rss0:-?} -> ${rss1:-?} kB$(gone)" "$(held $ok)"

# (c) the default output switched
pactl -s "$ADDRESS" load-module module-null-sink sink_name=km_fault_b format=float32le rate=48000 channels=2 >/dev/null
followed=0
for i in $(seq "$SWITCHES"); do
  server_up || break
  if [ $((i % 2)) = 1 ]; then target=km_fault_b; else target=km_null; fi
  pactl -s "$ADDRESS" set-default-sink "$target"
  index=$(pactl -s "$ADDRESS" list short sinks | awk -v n="$target" '$2 == n { print $1 }')
  ok=0
  for _ in $(seq 100); do
    # kmvox's playback stream sits on the new default output
    if pactl -s "$ADDRESS" list short sink-inputs | awk -v s="$index" '$2 == s { f = 1 } END { exit !f }'; then
      ok=1
      break
    fi
    sleep 0.05
  done
  [ $ok = 1 ] && [ "$(tone_after "$(lines)" 5)" != -1 ] && followed=$((followed + 1))
  alive || break
done
ok=no
alive && [ "$followed" = "$SWITCHES" ] && ok=yes
row "(c) default output switched $SWITCHES times" "followed $followed$(gone)" "$(held $ok)"

alive && crashed=no || crashed=yes
kill -INT "$VOX_PID" 2>/dev/null
wait "$VOX_PID"
rc=$?
VOX_PID=''
ok=no
[ "$crashed" = no ] && [ "$rc" = 0 ] && ok=yes
row "kmvox ended by Ctrl-C at the end" "exit code $rc" "$(held $ok)"

echo "Fault runs of kmvox monitor on $SERVER"
printf '%-44s | %-34s | %s\n' "tried" "seen" "result"
printf '%s\n' "---------------------------------------------+------------------------------------+---------"
printf '%s\n' "${ROWS[@]}"
exit $FAILED
