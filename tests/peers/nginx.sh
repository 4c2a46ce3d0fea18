#!/usr/bin/env bash
# nginx on a free loopback port serving a folder (Range requests answered with 206), for web
# download tests and as the yardstick of the web sharing benchmark.
#   NGINX_ROOT   folder to serve (default $TW_PEERS_DIR/www, made with a 3 MB random big.bin)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
D=$TW_PEERS_DIR/nginx
cmd=${1:-start}

if [ "$cmd" = stop ]; then
  stop_pidfile "$D/nginx.pid"
  rm -f "$TW_PEERS_DIR/env/nginx"
  exit 0
fi

command -v nginx >/dev/null || { echo "nginx missing: bash scripts/setup --peers" >&2; exit 1; }
root=${NGINX_ROOT:-$TW_PEERS_DIR/www}
mkdir -p "$D/tmp" "$root"
chmod 755 "$D" "$root"
if [ -z "${NGINX_ROOT:-}" ] && [ ! -f "$root/big.bin" ]; then
  head -c 3000000 /dev/urandom > "$root/big.bin"
  chmod 644 "$root/big.bin"
fi
stop_pidfile "$D/nginx.pid"
port=$(free_port)
cat > "$D/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $D/nginx.pid;
error_log $D/error.log;
events { worker_connections 256; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  types { text/html html; text/plain txt; application/octet-stream bin; image/png png; application/zip zip; }
  client_body_temp_path $D/tmp/body;
  proxy_temp_path $D/tmp/proxy;
  fastcgi_temp_path $D/tmp/fcgi;
  uwsgi_temp_path $D/tmp/uwsgi;
  scgi_temp_path $D/tmp/scgi;
  server {
    listen 127.0.0.1:$port; root $root; autoindex on;
    # /redirect/X answers 301 to /X, for the web views' redirect handling
    location ~ ^/redirect/(.*)\$ { return 301 /\$1; }
    # /paced/X is X sent slowly after its first 64 KB, so a download can be paused part way;
    # /paced-noetag/X the same without an ETag (Last-Modified its only validator)
    location /paced/ { alias $root/; limit_rate_after 64k; limit_rate 64k; }
    location /paced-noetag/ { alias $root/; limit_rate_after 64k; limit_rate 64k; etag off; }
  }
}
CONF
nginx -c "$D/nginx.conf" -p "$D/" > "$D/nginx.out" 2>&1 &
wait_port "$port"
{
  echo "NGINX_PORT=$port"
  echo "NGINX_ROOT=$root"
} > "$TW_PEERS_DIR/env/nginx"
