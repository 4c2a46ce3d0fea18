# Shared by the peer scripts: source it.
# free_port: prints a TCP port nobody listens on (the kernel picks it). A script picks several
# before it starts any server, and the kernel may hand a closed port out again: ports handed out
# are remembered in the peers folder so no two servers are given one port.
free_port() {
  local taken="${TW_PEERS_DIR:?}/ports.taken" port
  while :; do
    port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
    grep -qx "$port" "$taken" 2>/dev/null || break
  done
  echo "$port" >> "$taken"
  echo "$port"
}
# wait_port PORT: waits up to 6 s for a listener on 127.0.0.1:PORT.
wait_port() { for _ in $(seq 300); do ss -ltn | grep -q "127.0.0.1:$1 " && return 0; sleep 0.02; done; echo "port $1 not up" >&2; return 1; }
# stop_pidfile FILE: kills the process named in FILE, if any.
stop_pidfile() { if [ -f "$1" ]; then kill "$(cat "$1")" 2>/dev/null || true; fi; rm -f "$1"; return 0; }
