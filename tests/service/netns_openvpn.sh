#!/usr/bin/env bash
# Two network namespaces joined by a veth pair, an OpenVPN 2.6 server that
# checks user name and password in one, and an HTTPS probe host reachable from
# the other only through the tunnel. All addresses live inside the namespaces.
#
#   netns_openvpn.sh check                       exit 0 when root, /dev/net/tun,
#                                                ip netns and openvpn are usable
#   netns_openvpn.sh up <work> <pki> <probe-host> <owner-pid>
#                                                prints "<server-ns> <client-ns>"
#   netns_openvpn.sh down <work>                 removes everything "up" made
#   netns_openvpn.sh server-down <work>          kills the OpenVPN server only
#   netns_openvpn.sh server-up <work>            starts it again
#   netns_openvpn.sh link2-up <work>             a second veth pair "tvx1"
#                                                (server 10.218.0.1/30, client
#                                                10.218.0.2/30): another network
#   netns_openvpn.sh link2-down <work>           removes it
#   netns_openvpn.sh net-cut <work>              the server and its network vanish
#                                                (server killed, "tvx0" pair deleted)
#   netns_openvpn.sh net-mend <work>             makes them again (with the client's
#                                                default route in the E2E shape)
#
# Client namespace hosts file: probe-a.test/probe-b.test -> 10.215.0.1 (probe
# host), dead-a.test/dead-b.test -> 10.215.0.9 (nothing listens there).
# The server accepts user "tavrix-user" with password "right-password"; more
# user names may be added to <work>/users (one a line) while it runs.
#
# With TVX_NETNS_E2E=1 the pair looks more like a user's machine, for the
# client's end-to-end test: the client namespace has a default route via the
# server side (10.213.0.1, the "net gateway"), the tunnel also carries IPv6
# (fd00:214::/64), the server pushes a DNS server (10.215.0.53) that the
# client must ignore, and its keepalive is short (ping 2 s, restart after 12 s)
# so that a lost server shows within seconds.
set -uo pipefail

cmd=${1:-}

check() {
  [ "$(id -u)" -eq 0 ] || { echo "not root"; return 1; }
  [ -c /dev/net/tun ] || { echo "/dev/net/tun is missing"; return 1; }
  command -v openvpn >/dev/null || { echo "openvpn is not installed"; return 1; }
  local probe="tvx-chk-$$"
  ip netns add "$probe" 2>/dev/null || { echo "ip netns is not usable"; return 1; }
  ip netns del "$probe"
  return 0
}

remove_ns() {
  local ns=$1
  for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$pid" 2>/dev/null; done
  ip netns del "$ns" 2>/dev/null
  rm -rf "/etc/netns/$ns"
}

# Namespaces of earlier runs whose test process has died (a killed test skips
# its own tear-down).
sweep_stale() {
  for ns in $(ip netns list 2>/dev/null | awk '{print $1}' | grep -E '^tvx-[sc]-[0-9]+-' || true); do
    local owner=${ns#tvx-?-}
    owner=${owner%%-*}
    if ! kill -0 "$owner" 2>/dev/null; then remove_ns "$ns"; fi
  done
}

make_link() {  # server namespace, client namespace: the "tvx0" pair
  ip -n "$1" link add tvx0 type veth peer name tvx0 netns "$2" || return 1
  ip -n "$1" addr add 10.213.0.1/30 dev tvx0
  ip -n "$2" addr add 10.213.0.2/30 dev tvx0
  ip -n "$1" link set tvx0 up
  ip -n "$2" link set tvx0 up
}

wait_for() {  # file, text, tenths of a second
  for _ in $(seq "$3"); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

up() {
  local work=$1 pki=$2 probe_host=$3 owner=$4
  sweep_stale
  local id
  id=$(printf '%04x' $((RANDOM % 65536)))
  local srv="tvx-s-$owner-$id" cli="tvx-c-$owner-$id"
  mkdir -p "$work"
  printf 'SRV=%s\nCLI=%s\n' "$srv" "$cli" > "$work/netns.env"

  ip netns add "$srv" && ip netns add "$cli" || return 1
  ip -n "$srv" link set lo up
  ip -n "$cli" link set lo up
  make_link "$srv" "$cli" || return 1
  ip -n "$srv" addr add 10.215.0.1/32 dev lo
  ip -n "$srv" addr add 10.215.0.9/32 dev lo

  mkdir -p "/etc/netns/$cli"
  printf '127.0.0.1 localhost\n10.215.0.1 probe-a.test probe-b.test\n10.215.0.9 dead-a.test dead-b.test\n' \
    > "/etc/netns/$cli/hosts"

  printf 'tavrix-user\n' > "$work/users"
  cat > "$work/check-user.sh" <<SCRIPT
#!/bin/sh
# auth-user-pass-verify via-file: \$1 holds the user name and password lines.
{ read -r user; read -r pass; } < "\$1"
[ "\$pass" = "right-password" ] && grep -qxF -- "\$user" "$work/users"
SCRIPT
  chmod 755 "$work/check-user.sh"

  local extra="keepalive 10 60"
  if [ "${TVX_NETNS_E2E:-0}" = 1 ]; then
    ip -n "$cli" route add default via 10.213.0.1
    ip netns exec "$cli" sysctl -qw net.ipv6.conf.all.disable_ipv6=0
    extra='keepalive 2 12
server-ipv6 fd00:214::/64
push "dhcp-option DNS 10.215.0.53"'
  fi

  cat > "$work/server.conf" <<CONF
dev tun
proto udp
local 10.213.0.1
port 1194
topology subnet
server 10.214.0.0 255.255.255.0
ca $pki/ca.crt
cert $pki/server.crt
key $pki/server.key
dh none
verify-client-cert none
username-as-common-name
script-security 2
auth-user-pass-verify $work/check-user.sh via-file
push "route 10.215.0.0 255.255.255.0"
data-ciphers AES-256-GCM:AES-128-GCM
$extra
verb 3
CONF
  start_server "$work" "$srv" || return 1

  ip netns exec "$srv" "$probe_host" "$pki/probe.crt" "$pki/probe.key" 10.215.0.1 443 \
    > "$work/probe.log" 2>&1 < /dev/null &
  wait_for "$work/probe.log" "ready" 100 || { echo "probe host did not start"; return 1; }
  echo "$srv $cli"
}

start_server() {  # work, server namespace
  : > "$1/server.log"
  ip netns exec "$2" openvpn --config "$1/server.conf" --log "$1/server.log" \
    --writepid "$1/server.pid" --daemon tvx-test-server || return 1
  wait_for "$1/server.log" "Initialization Sequence Completed" 100 || {
    echo "OpenVPN test server did not start"; cat "$1/server.log"; return 1; }
}

# Ends the OpenVPN server only (the server "goes away"); "server-up" brings it back.
server_down() {
  local work=$1
  [ -f "$work/server.pid" ] || return 0
  kill -9 "$(cat "$work/server.pid")" 2>/dev/null
  rm -f "$work/server.pid"
  return 0
}

server_up() {
  local work=$1
  # shellcheck disable=SC1091
  . "$work/netns.env"
  start_server "$work" "$SRV"
}

link2_up() {
  # shellcheck disable=SC1091
  . "$1/netns.env"
  ip -n "$SRV" link add tvx1 type veth peer name tvx1 netns "$CLI" || return 1
  ip -n "$SRV" addr add 10.218.0.1/30 dev tvx1
  ip -n "$CLI" addr add 10.218.0.2/30 dev tvx1
  ip -n "$SRV" link set tvx1 up
  ip -n "$CLI" link set tvx1 up
}

link2_down() {
  # shellcheck disable=SC1091
  . "$1/netns.env"
  ip -n "$SRV" link del tvx1 2>/dev/null
  return 0
}

net_cut() {
  server_down "$1"
  # shellcheck disable=SC1091
  . "$1/netns.env"
  ip -n "$SRV" link del tvx0 2>/dev/null
  return 0
}

net_mend() {
  # shellcheck disable=SC1091
  . "$1/netns.env"
  ip -n "$SRV" link show tvx0 >/dev/null 2>&1 || make_link "$SRV" "$CLI" || return 1
  if [ "${TVX_NETNS_E2E:-0}" = 1 ]; then
    ip -n "$CLI" route replace default via 10.213.0.1
  fi
  [ -f "$1/server.pid" ] || start_server "$1" "$SRV"
}

down() {
  local work=$1
  [ -f "$work/netns.env" ] || return 0
  # shellcheck disable=SC1091
  . "$work/netns.env"
  remove_ns "$CLI"
  remove_ns "$SRV"
  return 0
}

case "$cmd" in
  check) check ;;
  up) shift; up "$@" || { r=$?; down "$1" >/dev/null 2>&1 || true; exit "$r"; } ;;
  down) shift; down "$@" ;;
  server-down) shift; server_down "$@" ;;
  server-up) shift; server_up "$@" ;;
  link2-up) shift; link2_up "$@" ;;
  link2-down) shift; link2_down "$@" ;;
  net-cut) shift; net_cut "$@" ;;
  net-mend) shift; net_mend "$@" ;;
  *) echo "usage: $0 check|up|down|server-down|server-up|link2-up|link2-down|net-cut|net-mend ..."
     exit 2 ;;
esac
