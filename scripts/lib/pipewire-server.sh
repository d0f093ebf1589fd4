#!/usr/bin/env bash
# A private PipeWire server with its pulse server, for the same tests as
# sound-server.sh and with the same interface (sound-server.sh runs this
# one with KM_TEST_SERVER=pipewire):
#
#   pipewire-server.sh start DIR
#   pipewire-server.sh stop DIR
#
# Everything lives in DIR: a private session bus (WirePlumber needs one), the
# runtime folder DIR/xdg, a home, the pulse socket DIR/native (PULSE_SERVER=
# unix:DIR/native), the logs DIR/*.log, the pulse server's process id DIR/pid
# (what a test signals to kill or stall "the server") and every process id of
# the set in DIR/pids. The user's own session, bus and server are never touched.
# As on the PulseAudio fixture, the server has one null sink "km_null"
# (float32le, stereo, 48000 Hz), which is its default sink.
#
# With KM_PULSE_OWNER=<pid> set, the set ends (within a second) once that
# process is gone.
set -euo pipefail

. "$(dirname "$0")/stage.sh"
stage_server_command "" "$@"
# Ends every process of the set (DIR/pids): the pulse server first (its clients
# see the server go as they would on a desktop), the bus last.
stop_server() { stage_stop_server "$dir"; }

case $cmd in
start)
  for tool in pipewire wireplumber pipewire-pulse dbus-daemon; do
    command -v "$tool" >/dev/null || { echo "pipewire-server: $tool is not installed (bash scripts/setup)" >&2; exit 1; }
  done
  stop_server
  mkdir -p "$dir/xdg" "$dir/home/.config/pipewire/pipewire-pulse.conf.d" "$dir/home/.local/state"
  chmod 700 "$dir" "$dir/xdg"
  rm -f "$dir/native" "$dir/bus"
  export XDG_RUNTIME_DIR="$dir/xdg" HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config"
  export XDG_STATE_HOME="$dir/home/.local/state"
  unset PULSE_SERVER PULSE_RUNTIME_PATH DISPLAY WAYLAND_DISPLAY PIPEWIRE_REMOTE
  # The pulse socket in DIR (mode 700): anonymous access is safe, as on the
  # PulseAudio fixture.
  cat >"$dir/home/.config/pipewire/pipewire-pulse.conf.d/km-fixture.conf" <<EOF
pulse.properties = {
    server.address = [ "unix:$dir/native" ]
}
EOF
  # The session manager would restore a stream's volume and output from the
  # streams of earlier tests (it keeps them by program name): every test's
  # streams start afresh instead, as on the PulseAudio fixture.
  mkdir -p "$dir/home/.config/wireplumber/main.lua.d"
  cat >"$dir/home/.config/wireplumber/main.lua.d/41-km-fixture.lua" <<EOF
stream_defaults.properties["restore-props"] = false
stream_defaults.properties["restore-target"] = false
EOF
  dbus-daemon --session --fork --nopidfile --address="unix:path=$dir/bus" --print-pid=1 \
    >"$dir/dbus.pid" 2>"$dir/dbus.log"
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus"
  pids="$(cat "$dir/dbus.pid")"
  echo "$pids" >"$dir/pids"
  setsid pipewire </dev/null >>"$dir/pipewire.log" 2>&1 &
  pw=$!
  # The pulse server first in the list: it goes first on stop.
  echo "$pw $pids" >"$dir/pids"
  for _ in $(seq 200); do
    [ -S "$dir/xdg/pipewire-0" ] && break
    sleep 0.025
  done
  setsid wireplumber </dev/null >>"$dir/wireplumber.log" 2>&1 &
  wp=$!
  setsid pipewire-pulse </dev/null >>"$dir/pipewire-pulse.log" 2>&1 &
  pp=$!
  echo "$pp $wp $pw $pids" >"$dir/pids"
  echo "$pp" >"$dir/pid"
  if [ -n "${KM_PULSE_OWNER:-}" ]; then
    setsid bash -c 'o=$1; shift; while kill -0 "$o" 2>/dev/null; do sleep 1; done; kill -TERM "$@" 2>/dev/null' \
      watch "$KM_PULSE_OWNER" $pp $wp $pw $pids </dev/null >/dev/null 2>&1 &
  fi
  ready=0
  for _ in $(seq 400); do
    if [ -S "$dir/native" ] && pactl -s "unix:$dir/native" info >/dev/null 2>&1; then
      ready=1
      break
    fi
    for pid in $pp $wp $pw; do
      if ! stage_running "$pid"; then
        echo "pipewire-server: a server process ended at start:" >&2
        tail -n 20 "$dir"/*.log >&2
        stop_server
        exit 1
      fi
    done
    sleep 0.025
  done
  if [ $ready = 0 ]; then
    echo "pipewire-server: no pulse socket after 10 s" >&2
    tail -n 20 "$dir"/*.log >&2
    stop_server
    exit 1
  fi
  s="unix:$dir/native"
  pactl -s "$s" load-module module-null-sink sink_name=km_null format=float32le rate=48000 channels=2 \
    sink_properties=device.description=KmNullOutput >/dev/null
  # The session manager makes a new sink the default only once it saw it.
  for _ in $(seq 200); do
    pactl -s "$s" set-default-sink km_null >/dev/null 2>&1 &&
      [ "$(pactl -s "$s" get-default-sink 2>/dev/null)" = km_null ] && break
    sleep 0.025
  done
  echo "$s"
  ;;
stop)
  stop_server
  ;;
*)
  stage_server_command ""
  ;;
esac
