#!/usr/bin/env bash
# The Debian package as a user gets it: CPack makes it from the built tree into
# a temporary folder, its file list is compared with package-files.txt, it is
# unpacked into a temporary root, and the programs run from that root: kmvox
# and kmdsp --help, and the studio on the offscreen platform against the
# private sound server of the test run until it has read config.xml beside
# itself and started its engine; SIGTERM must then end it cleanly.
#   package-test.sh BUILD_DIR   (KM_TEST_PULSE_DIR: the shared server's folder)
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kmpackage.XXXXXX")
studio=
cleanup() {
  if [ -n "$studio" ]; then kill -KILL "$studio" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

start=$(date +%s.%N)
cpack --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log" >&2; fail "cpack"; }
debs=("$tmp"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made ${#debs[@]} packages"
deb=${debs[0]}
echo "package: $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB, made in $(echo "$(date +%s.%N) - $start" | bc) s"

# The control fields: dependencies computed from the binaries.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in libqt6widgets6 libpulse0 libhidapi-hidraw0 libswresample4 libpugixml1v5 libc6 qt6-qpa-plugins; do
  grep -qE "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed"
done
[ "$(dpkg-deb -f "$deb" Package)" = kelmarine-suite ] || fail "package name"

# The file list against package-files.txt.
dpkg-deb -c "$deb" | awk '{ path = $6; for (i = 7; i <= NF; ++i) path = path " " $i; sub(/^\./, "", path); print path }' \
  | sort >"$tmp/files"
grep -v '^#' "$here/package-files.txt" | grep -v '^$' >"$tmp/expected"
missing=0
while IFS= read -r line; do
  case "$line" in
    *'*'*) ;; # optional
    *) grep -qxF -- "$line" "$tmp/files" || { echo "missing: $line" >&2; missing=1; } ;;
  esac
done <"$tmp/expected"
while IFS= read -r path; do
  known=0
  while IFS= read -r line; do
    # shellcheck disable=SC2053 # the line is a pattern on purpose
    if [ "$path" = "$line" ] || { [[ $line == *'*'* ]] && [[ $path == $line ]]; }; then known=1; break; fi
  done <"$tmp/expected"
  [ $known -eq 1 ] || { echo "unexpected: $path" >&2; missing=1; }
done <"$tmp/files"
[ $missing -eq 0 ] || fail "the file list differs from package-files.txt"

root=$tmp/root
dpkg-deb -x "$deb" "$root"
prog=$root/usr/lib/kelmarine

# Every ELF file is stripped and finds the suite's libraries beside itself.
for f in "$prog"/*; do
  file -b "$f" | grep -q ELF || continue
  file -b "$f" | grep -q 'not stripped' && fail "$f is not stripped"
  runpath=$(readelf -d "$f" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  [ "$runpath" = '$ORIGIN' ] || fail "$f has RUNPATH '$runpath'"
  ldd "$f" | grep -q 'not found' && { ldd "$f" >&2; fail "$f misses a library"; }
  ldd "$f" | grep -E 'libkm[A-Za-z]+\.so' | grep -vqF "$prog/" && { ldd "$f" >&2; fail "$f loads a suite library from outside the package"; }
done

# The commands on the PATH of the root.
for tool in kmvox kmdsp; do
  "$root/usr/bin/$tool" --help >"$tmp/$tool.out" 2>&1 || { cat "$tmp/$tool.out" >&2; fail "$tool --help"; }
  head -n 1 "$tmp/$tool.out" | grep -q "^$tool - " || fail "$tool --help printed: $(head -n 1 "$tmp/$tool.out")"
done

# The user service of kmdsp watch: shipped, runs the package's kmdsp, enabled by nobody.
unit=$root/usr/lib/systemd/user/kelmarine-profile-watch.service
[ -f "$unit" ] || fail "the user service is missing"
grep -qx 'ExecStart=/usr/bin/kmdsp watch' "$unit" || fail "the user service does not run kmdsp watch"
grep -qx 'WantedBy=default.target' "$unit" || fail "the user service cannot be enabled"
[ -x "$root/usr/bin/kmdsp" ] || fail "the user service's program is missing"
find "$root" -path '*.wants/*' | grep -q . && fail "the package enables a service"
grep -q 'systemctl\|deb-systemd' "$here/../debian/postinst" "$here/../debian/postrm" && fail "a maintainer script enables the service"
if command -v systemd-analyze >/dev/null 2>&1; then
  sed "s#^ExecStart=/usr/bin/kmdsp#ExecStart=$root/usr/bin/kmdsp#" "$unit" >"$tmp/kelmarine-profile-watch.service"
  XDG_RUNTIME_DIR=$tmp systemd-analyze verify --man=no --user "$tmp/kelmarine-profile-watch.service" >"$tmp/unit.out" 2>&1 \
    || { cat "$tmp/unit.out" >&2; fail "systemd-analyze verify"; }
fi
grep -q 'kmdsp watch' "$tmp/kmdsp.out" || fail "kmdsp --help does not show watch"

# The studio, in a home of its own.
home=$tmp/home
mkdir -p "$home/runtime" && chmod 700 "$home/runtime"
[ -n "${KM_TEST_PULSE_DIR:-}" ] || fail "KM_TEST_PULSE_DIR is not set (the kmPulseServer fixture)"
env -i PATH="$root/usr/bin:/usr/bin:/bin" HOME="$home" XDG_RUNTIME_DIR="$home/runtime" \
  XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_STATE_HOME="$home/state" \
  QT_QPA_PLATFORM=offscreen PULSE_SERVER="unix:$KM_TEST_PULSE_DIR/native" \
  kmVoxBench2 >"$tmp/studio.out" 2>&1 &
studio=$!
log() { cat "$home"/state/kelmarine/KMLog/kmVoxBench2/*.log 2>/dev/null || true; }
for _ in $(seq 200); do
  log | grep -q "CoreAudio: Init" && break
  kill -0 "$studio" 2>/dev/null || { cat "$tmp/studio.out" >&2; fail "the studio ended at its start"; }
  sleep 0.1
done
log | grep -q "CoreAudio: Init" || { cat "$tmp/studio.out" >&2; log >&2; fail "the studio did not start its engine in 20 s"; }
grep -qF "$prog/libkmAudioEngine.so" "/proc/$studio/maps" || fail "the studio did not load the package's engine"
# The product folders come from the config.xml beside the program.
[ -d "$home/data/kelmarine/KMProfile/Kelmarine P420" ] || fail "the studio did not read the package's config.xml"
sleep 1
kill -TERM "$studio"
code=0
wait "$studio" || code=$?
studio=
[ $code -eq 0 ] || { cat "$tmp/studio.out" >&2; fail "the studio ended with $code on SIGTERM"; }
log | grep -q "Exit Instance" || fail "the studio's log has no orderly exit"
