#!/usr/bin/env bash
# Runs a private speech-dispatcher with Debian's own speechd.conf, plus the
# lines given, over a module folder holding sd_espeak-ng and the unpacked
# sd_tirvan with the unpacked tirvan.conf. Prints the output modules, then
# for each language given whether tirvan spoke `casa` said in it.
# Usage: speechd_routes.sh ROOT WORK EXTRA-LINES LANGUAGE...
set -u
root=$1 work=$2 extra=$3
shift 3
mkdir -p "$work"/{conf/modules,modules,home,run,log,config}
cp /etc/speech-dispatcher/speechd.conf "$work/conf/speechd.conf"
printf '%s\nAudioOutputMethod "libao"\n' "$extra" >>"$work/conf/speechd.conf"
cp /etc/speech-dispatcher/modules/espeak-ng.conf "$work/conf/modules/"
{ cat "$root/etc/speech-dispatcher/modules/tirvan.conf"; echo "TirvanTrace $work/trace.txt"; } \
  >"$work/conf/modules/tirvan.conf"
echo default_driver=null >"$work/home/.libao"  # libao plays into nothing
ln -s /usr/lib/speech-dispatcher-modules/sd_espeak-ng "$work/modules/"
ln -s "$root/usr/lib/speech-dispatcher-modules/sd_tirvan" "$work/modules/"
env=(env -u DISPLAY -u WAYLAND_DISPLAY -u TIRVAN_DRIVE_C "HOME=$work/home" "XDG_RUNTIME_DIR=$work/run"
  "XDG_CONFIG_HOME=$work/config")
"${env[@]}" speech-dispatcher -s -t 0 -C "$work/conf" -m "$work/modules" -c unix_socket \
  -S "$work/run/s.sock" -L "$work/log" >"$work/server.log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null' EXIT
for _ in $(seq 100); do [ -S "$work/run/s.sock" ] && break; sleep 0.1; done
say=("${env[@]}" "SPEECHD_ADDRESS=unix_socket:$work/run/s.sock" timeout 20 spd-say)
echo "modules:" $("${say[@]}" -O | tail -n +2)
for language in "$@"; do
  : >"$work/trace.txt"
  "${say[@]}" -w -l "$language" casa || echo "spd-say failed for $language"
  if grep -aq '^[0-9]* < SPEAK' "$work/trace.txt"; then echo "$language: tirvan"; else echo "$language: other"; fi
done
