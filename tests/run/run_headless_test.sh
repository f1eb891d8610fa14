#!/usr/bin/env bash
# scripts/run --headless --global against an existing build:
#  - the connect reaches "connected" and the echo host behind the server sees
#    the tunnel's address;
#  - leak check: a capture on the client namespace's outer interface over the
#    whole run (connect, steady state, disconnect) holds no packet to or from
#    the test hosts behind the server, and nothing else than the tunnel's own
#    packets (the control plane, the simulator, is on the namespace's loopback);
#  - routes to addresses outside the test network are checked with
#    `ip route get` only (scripts/run prints them), never by sending to them;
#  - after exit nothing is left: namespaces, /etc/netns entries, the runtime
#    folder, processes naming it, the virtual display, host routes and links.
# Exit 77 (skipped) without root or usable network namespaces.
set -uo pipefail
build_dir=$(realpath "${1:?build dir}")
here=$(cd "$(dirname "$0")/../.." && pwd)

if [ "$(id -u)" -ne 0 ]; then echo "skipped: needs root"; exit 77; fi
if ! why=$("$here/tests/service/netns_openvpn.sh" check); then echo "skipped: $why"; exit 77; fi
for tool in tcpdump Xvfb curl python3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }

ip route show table all >"$tmp/routes.before"
ip -o link show | awk -F': ' '{print $2}' | sort >"$tmp/links.before"

TAVRIX_BUILD_DIR="$build_dir" TAVRIX_RUN_CAPTURE="$tmp/capture.pcap" \
  "$here/scripts/run" --headless --no-build --global >"$tmp/out" 2>&1
rc=$?
cat "$tmp/out"
[ "$rc" -eq 0 ] || bad "scripts/run exited with $rc"

grep -q '^run: status: connected' "$tmp/out" || bad "no connected status"
grep -q '^run: address seen through the tunnel: 10\.214\.' "$tmp/out" ||
  bad "the echo host did not see the tunnel's address"
grep -q '^run: route to 10\.215\.0\.1: .*dev tun' "$tmp/out" || bad "the test host is not routed into the tunnel"
grep -q '^run: route to an outside address (198.51.100.1): .*dev tun' "$tmp/out" ||
  bad "global mode does not route outside addresses into the tunnel"
grep -q '^run: status: disconnected' "$tmp/out" || bad "no disconnected status"
grep -q '^run: tray: connected (icon tray-connected), menu \[断开连接, .*last notification: 加速已开启' "$tmp/out" ||
  bad "the tray did not show the connected tunnel"
grep -q '^run: tray: disconnected (icon tray-disconnected), menu \[连接, ' "$tmp/out" ||
  bad "the tray did not show the disconnected tunnel"
shot=$(sed -n 's/^run: screenshot of the connected home screen: //p' "$tmp/out")
[ -n "$shot" ] && [ -s "$shot" ] || bad "no screenshot of the connected home screen"

# Leak check.
if [ -s "$tmp/capture.pcap" ]; then
  tunnel=$(tcpdump -nn -r "$tmp/capture.pcap" 'udp and host 10.213.0.1 and port 1194' 2>/dev/null | wc -l)
  [ "$tunnel" -gt 0 ] || bad "the capture holds no tunnel packet (was it taken?)"
  tcpdump -nn -r "$tmp/capture.pcap" 'net 10.215.0.0/24' 2>/dev/null >"$tmp/test-hosts"
  [ -s "$tmp/test-hosts" ] && { bad "test-host traffic outside the tunnel:"; head "$tmp/test-hosts"; }
  # The tunnel's own: its UDP packets, and the port-unreachable answer to a
  # server packet that arrives after the client closed its socket.
  tcpdump -nn -r "$tmp/capture.pcap" \
    'ip and not (udp and host 10.213.0.1 and port 1194) and
     not (icmp and host 10.213.0.1 and icmp[icmptype] == icmp-unreach)' 2>/dev/null >"$tmp/other"
  if [ -s "$tmp/other" ]; then
    bad "packets outside the tunnel:"
    head "$tmp/other"
  else
    echo "leak check: $tunnel tunnel packets, nothing else on the outer interface"
  fi
else
  bad "no capture was written"
fi

# Nothing left behind.
work=$(sed -n 's/^run: runtime folder //p' "$tmp/out")
[ -n "$work" ] || bad "the run did not name its runtime folder"
if [ -n "$work" ]; then
  [ -e "$work" ] && bad "runtime folder $work is still there"
  for proc in /proc/[0-9]*; do
    if grep -qsF "$work" "$proc/cmdline" "$proc/environ" 2>/dev/null; then
      bad "process ${proc#/proc/} still names $work: $(tr '\0' ' ' <"$proc/cmdline")"
    fi
  done
fi
for ns in $(sed -n 's/^run: server namespace \([^ ]*\) .* client namespace \(.*\)$/\1 \2/p' "$tmp/out"); do
  ip netns list | grep -qw "$ns" && bad "namespace $ns is still there"
  [ -e "/etc/netns/$ns" ] && bad "/etc/netns/$ns is still there"
done
display=$(sed -n 's/^run: virtual display :\([0-9]*\) .*/\1/p' "$tmp/out")
if [ -n "$display" ]; then
  [ -e "/tmp/.X11-unix/X$display" ] && bad "the virtual display's socket is still there"
  [ -e "/tmp/.X$display-lock" ] && bad "the virtual display's lock is still there"
fi
ip route show table all >"$tmp/routes.after"
diff "$tmp/routes.before" "$tmp/routes.after" >/dev/null || bad "host routes changed"
ip -o link show | awk -F': ' '{print $2}' | sort >"$tmp/links.after"
comm -13 "$tmp/links.before" "$tmp/links.after" | grep -E 'tun|tvx' && bad "links left behind"

[ "$fail" -eq 0 ] && echo "run_headless_connect: passed"
exit "$fail"
