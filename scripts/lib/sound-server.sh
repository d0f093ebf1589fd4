#!/usr/bin/env bash
# A private PulseAudio server, for the tests (the CTest fixture kmPulseServer
# and the test kit's servers) and for the scripts (stage.sh).
#
#   sound-server.sh start DIR [pulseaudio arguments...]
#   sound-server.sh stop DIR
#
# Everything the server touches lives in DIR: runtime folder, home, the
# socket DIR/native (PULSE_SERVER=unix:DIR/native), the log DIR/server.log and
# the process id DIR/pid. The user's own server and files are never touched.
# The server has one null sink "km_null" (float32le, stereo, 48000 Hz), which
# is its default sink; tests load whatever else they need (pipe sources,
# further null sinks) through the socket.
#
# With KM_PULSE_OWNER=<pid> set, the server ends (within a second) once that
# process is gone, so a test program that crashes leaves no server behind.
#
# As root the server prints "This program is not intended to be run as root
# (unless --system is specified)" and runs on in user mode, which is what the
# tests want: --system would mean a shared system-wide instance.
#
# With KM_TEST_SERVER=pipewire the same commands run a private PipeWire server
# with its pulse server instead (pipewire-server.sh): the tests of a server
# run on both kinds through that one setting.
set -euo pipefail

if [ "${KM_TEST_SERVER:-pulseaudio}" = pipewire ]; then
  exec "$(dirname "$0")/pipewire-server.sh" "$@"
fi

. "$(dirname "$0")/stage.sh"
stage_server_command "[pulseaudio arguments...]" "$@"
stop_server() { stage_stop_server "$dir"; }

case $cmd in
start)
  mkdir -p "$dir/runtime" "$dir/home" "$dir/xdg"
  chmod 700 "$dir" "$dir/runtime" "$dir/xdg"
  stop_server
  rm -f "$dir/native"
  export PULSE_RUNTIME_PATH="$dir/runtime" XDG_RUNTIME_DIR="$dir/xdg" HOME="$dir/home"
  export XDG_CONFIG_HOME="$dir/home/.config"
  unset PULSE_SERVER DBUS_SESSION_BUS_ADDRESS DISPLAY
  # The socket sits in DIR (mode 700): anonymous access is safe and spares the
  # clients a cookie of their own.
  setsid pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=false \
    --log-target=stderr --log-level=notice \
    -L "module-native-protocol-unix socket=$dir/native auth-anonymous=1" \
    -L "module-null-sink sink_name=km_null format=float32le rate=48000 channels=2 sink_properties=device.description=KmNullOutput" \
    "${args[@]}" </dev/null >>"$dir/server.log" 2>&1 &
  pid=$!
  echo "$pid" >"$dir/pid"
  echo "$pid" >"$dir/pids"
  if [ -n "${KM_PULSE_OWNER:-}" ]; then
    owner=$KM_PULSE_OWNER
    setsid bash -c 'while kill -0 "$1" 2>/dev/null && kill -0 "$2" 2>/dev/null; do sleep 1; done; kill -TERM "$2" 2>/dev/null' \
      watch "$owner" "$pid" </dev/null >/dev/null 2>&1 &
  fi
  # Ready once it answers: the socket file appears before the server listens,
  # and the modules after it load while it starts.
  for _ in $(seq 200); do
    if [ -S "$dir/native" ] && pactl -s "unix:$dir/native" info >/dev/null 2>&1; then
      echo "unix:$dir/native"
      exit 0
    fi
    if ! stage_running "$pid"; then
      echo "sound-server: the server ended at start:" >&2
      cat "$dir/server.log" >&2
      rm -f "$dir/pid" "$dir/pids"
      exit 1
    fi
    sleep 0.025
  done
  echo "sound-server: no socket after 5 s" >&2
  cat "$dir/server.log" >&2
  stop_server
  exit 1
  ;;
stop)
  stop_server
  ;;
*)
  stage_server_command "[pulseaudio arguments...]"
  ;;
esac
