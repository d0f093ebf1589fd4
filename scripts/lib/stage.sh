# The stage a script sets up for the suite's programs, sourced (never run) by
# scripts/run, scripts/snapshot, scripts/screenshot-*, bench/*.sh and the
# private server scripts beside this file:
#
#   stage_begin NAME        a work folder $STAGE (${TMPDIR:-/tmp}/NAME.XXXXXX); on
#                           EXIT, INT (exit 130) and TERM (exit 143) what the
#                           script started ends, newest first, and the folder goes
#   stage_at_exit CMD...    one more thing to end at exit
#   stage_private_home      registry and XDG folders of the programs in $STAGE
#   stage_sound_server      a private sound server in $STAGE/server (PulseAudio, or
#                           PipeWire with KM_TEST_SERVER=pipewire); PULSE_SERVER
#                           exported; it ends with the script, even a killed one
#   stage_sim PROGRAM ARGS  `PROGRAM serve --socket $KM_DEVICE_SIM ARGS`, its output
#                           in $STAGE/sim.log, once its socket answers; a
#                           simulator that ends at start fails the script with its log
#   stage_sim_sources SN... waits until each microphone's source is on the server
#   stage_running PID       true while the process runs (a zombie counts as gone)
#   stage_end_pids PID...   asks them to end (TERM), forces them after 2 s (KILL)
#   stage_server_command USAGE "$@"
#                           the server scripts' command line "start|stop DIR ...":
#                           sets cmd, dir and args (the rest)
#   stage_stop_server DIR   ends a server's processes (DIR/pids, first to last)
#
# Sourcing defines functions only; nothing runs until they are called.

STAGE_LIB=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
STAGE_SOUND_SERVER=$STAGE_LIB/sound-server.sh
STAGE=
STAGE_EXIT=()
STAGE_SIM_PID=

stage_fail() {
  echo "${STAGE_NAME:-stage}: $*" >&2
  exit 1
}

stage_running() {
  local state
  state=$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$1/status" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

stage_end_pids() {
  local pid
  for pid in "$@"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "$@"; do
    for _ in $(seq 100); do
      stage_running "$pid" || break
      sleep 0.02
    done
    kill -KILL "$pid" 2>/dev/null || true
  done
}

stage_server_command() {
  local usage=$1
  shift
  if [ $# -lt 2 ]; then
    echo "usage: $0 start|stop DIR $usage" >&2
    exit 2
  fi
  cmd=$1
  dir=$2
  shift 2
  args=("$@")
}

stage_stop_server() {
  [ -f "$1/pids" ] || return 0
  local pids
  pids=$(cat "$1/pids")
  rm -f "$1/pids" "$1/pid"
  # shellcheck disable=SC2086 # one word a process
  stage_end_pids $pids
}

stage_at_exit() {
  STAGE_EXIT+=("$(printf '%q ' "$@")")
}

stage_end() {
  local i
  for ((i = ${#STAGE_EXIT[@]} - 1; i >= 0; i--)); do
    eval "${STAGE_EXIT[i]}" >/dev/null 2>&1 || true
  done
  STAGE_EXIT=()
  [ -n "$STAGE" ] && rm -rf "$STAGE"
  STAGE=
}

stage_begin() {
  STAGE_NAME=$1
  STAGE=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  trap stage_end EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
}

stage_private_home() {
  export KM_REGISTRY_ROOT="$STAGE/registry"
  export XDG_STATE_HOME="$STAGE/state" XDG_DATA_HOME="$STAGE/data" XDG_CONFIG_HOME="$STAGE/config"
  export XDG_RUNTIME_DIR="$STAGE/runtime"
  mkdir -p "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
}

stage_sound_server() {
  stage_at_exit "$STAGE_SOUND_SERVER" stop "$STAGE/server"
  PULSE_SERVER=$(KM_PULSE_OWNER=$$ "$STAGE_SOUND_SERVER" start "$STAGE/server") ||
    stage_fail "no private sound server"
  export PULSE_SERVER
}

# Kills the simulator (the waiting ends once it is gone).
stage_stop_sim() {
  [ -n "$STAGE_SIM_PID" ] || return 0
  kill -TERM "$STAGE_SIM_PID" 2>/dev/null || true
  wait "$STAGE_SIM_PID" 2>/dev/null || true
  STAGE_SIM_PID=
}

stage_sim() {
  local program=$1
  shift
  [ -n "${KM_DEVICE_SIM:-}" ] || stage_fail "KM_DEVICE_SIM names no socket"
  "$program" serve --socket "$KM_DEVICE_SIM" "$@" >"$STAGE/sim.log" 2>&1 &
  STAGE_SIM_PID=$!
  stage_at_exit stage_stop_sim
  for _ in $(seq 200); do
    [ -S "$KM_DEVICE_SIM" ] && return 0
    stage_sim_alive
    sleep 0.05
  done
  stage_fail "the simulator did not open $KM_DEVICE_SIM within 10 s"
}

# Fails the script, with the simulator's log, once the simulator has ended.
stage_sim_alive() {
  if ! kill -0 "$STAGE_SIM_PID" 2>/dev/null; then
    cat "$STAGE/sim.log" >&2
    stage_fail "the simulator ended"
  fi
}

stage_sim_sources() {
  local sources serial missing
  for _ in $(seq 200); do
    sources=$(pactl list short sources 2>/dev/null) || sources=
    missing=
    for serial in "$@"; do
      grep -q "kmmicsim_$serial" <<<"$sources" || missing=$serial
    done
    [ -z "$missing" ] && return 0
    stage_sim_alive
    sleep 0.05
  done
  stage_fail "the source of $missing did not appear within 10 s"
}
