#!/usr/bin/env bash
# The server side of scripts/run and its tear-down.
#
#   run-stack.sh up <work> <bin> <pid> PKI in <work>/pki, the two namespaces of
#                                      tests/service/netns_openvpn.sh, a connect
#                                      password the server checks (the namespaces
#                                      belong to <pid>: once it is gone, the next
#                                      run sweeps them) (any numeric
#                                      account id), a default route of the client
#                                      namespace towards the server namespace and
#                                      an echo host on 10.215.0.1:8080 (answers
#                                      with the caller's address); prints
#                                      "<server-ns> <client-ns>" last
#   run-stack.sh collect <work> <logs> copies the logs worth keeping
#   run-stack.sh sweep <work>          removes what a killed run may have left
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
netns="$here/tests/service/netns_openvpn.sh"

up() {
  local work=$1 bin=$2 owner=$3
  "$here/tests/service/make_pki.sh" "$work/pki" probe-a.test probe-b.test
  # The password every simulated account connects with, fresh for each run.
  (umask 077; head -c 18 /dev/urandom | base64 | tr -d '/+=' >"$work/connect-password")
  local ns
  ns=$("$netns" up "$work/net" "$work/pki" "$bin/tavrix_probe_host" "$owner" | tail -n 1)
  local srv=${ns% *} cli=${ns#* }
  # The server reads its check script at each sign-in: accept the simulator's
  # accounts (user name = account id) with this run's password.
  cat >"$work/net/check-user.sh.new" <<SCRIPT
#!/bin/sh
{ read -r user; read -r pass; } < "\$1"
case "\$user" in ''|*[!0-9]*) exit 1 ;; esac
[ "\$pass" = "\$(cat '$work/connect-password')" ]
SCRIPT
  chmod 755 "$work/net/check-user.sh.new"
  mv "$work/net/check-user.sh.new" "$work/net/check-user.sh"
  # Without the tunnel, traffic of the client namespace leaves over the veth
  # (as a machine's default route would); the leak check relies on it.
  ip -n "$cli" route add default via 10.213.0.1
  ip netns exec "$srv" python3 -c '
import http.server
class Echo(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = (self.client_address[0] + "\n").encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("10.215.0.1", 8080), Echo).serve_forever()
' >"$work/net/echo.log" 2>&1 </dev/null &
  for _ in $(seq 50); do
    ip netns exec "$srv" bash -c '</dev/tcp/10.215.0.1/8080' 2>/dev/null && break
    sleep 0.1
  done
  echo "$srv $cli"
}

collect() {
  local work=$1 logs=$2
  mkdir -p "$logs"
  cp "$work"/{simulator.log,service.out,desktop.log,xvfb.log} "$logs/" 2>/dev/null || true
  cp "$work/net/server.log" "$logs/openvpn-server.log" 2>/dev/null || true
  find "$work/home" "$work/programdata" -type f \( -name '*.log' -o -name '*.log.1' \) \
    -exec cp {} "$logs/" \; 2>/dev/null || true
}

sweep() {
  local work=$1
  # Xvfb leaves its socket and lock behind when it is killed.
  for lock in /tmp/.X*-lock; do
    [ -f "$lock" ] || continue
    local pid
    pid=$(tr -d ' ' <"$lock" 2>/dev/null || true)
    # A display killed a moment ago may still be on its way out.
    for _ in $(seq 20); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then
      local n=${lock#/tmp/.X}
      n=${n%-lock}
      rm -f "$lock" "/tmp/.X11-unix/X$n"
    fi
  done
  rm -rf "$work"
}

case "${1:-}" in
  up) shift; up "$@" ;;
  collect) shift; collect "$@" ;;
  sweep) shift; sweep "$@" ;;
  *) echo "usage: $0 up|collect|sweep ..." >&2; exit 2 ;;
esac
