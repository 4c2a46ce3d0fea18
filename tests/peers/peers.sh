#!/usr/bin/env bash
# Starts or stops every real server the tests talk to, on loopback.
#   TW_PEERS_DIR=/some/dir bash tests/peers/peers.sh start|stop
# Each peer is a script beside this one (vsftpd.sh, sshd.sh, ...) taking start|stop. A peer picks
# free ports and writes what tests need to know as KEY=VALUE lines into $TW_PEERS_DIR/env/<peer>.
# All peers share one test user (TW_PEER_USER, default "twtest") whose home is $TW_PEERS_DIR/home.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export TW_PEERS_DIR=${TW_PEERS_DIR:?set TW_PEERS_DIR to a scratch folder}
export TW_PEER_USER=${TW_PEER_USER:-twtest}
export TW_PEER_PASSWORD=${TW_PEER_PASSWORD:-Secret123}
cmd=${1:-start}

mkdir -p "$TW_PEERS_DIR/env"
chmod 755 "$TW_PEERS_DIR"   # the FTP user and nginx workers must traverse it

if [ "$cmd" = start ]; then
  rm -f "$TW_PEERS_DIR/ports.taken"
  # The test user: a shell from /etc/shells (vsftpd's PAM check), home in the peers folder.
  id "$TW_PEER_USER" >/dev/null 2>&1 || useradd -M -s /bin/bash "$TW_PEER_USER"
  usermod -d "$TW_PEERS_DIR/home" "$TW_PEER_USER"
  echo "$TW_PEER_USER:$TW_PEER_PASSWORD" | chpasswd
  mkdir -p "$TW_PEERS_DIR/home"
  chown "$TW_PEER_USER:" "$TW_PEERS_DIR/home"
  if [ ! -f "$TW_PEERS_DIR/cert.pem" ]; then
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$TW_PEERS_DIR/key.pem" -out "$TW_PEERS_DIR/cert.pem" \
      -days 30 -subj /CN=127.0.0.1 -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" 2>/dev/null
    chmod 644 "$TW_PEERS_DIR/key.pem"
  fi
  {
    echo "PEER_USER=$TW_PEER_USER"
    echo "PEER_PASSWORD=$TW_PEER_PASSWORD"
    echo "PEER_HOME=$TW_PEERS_DIR/home"
    echo "PEER_CERT=$TW_PEERS_DIR/cert.pem"
  } > "$TW_PEERS_DIR/env/common"
fi

status=0
for peer in "$here"/*.sh; do
  [ "$(basename "$peer")" = peers.sh ] && continue
  [ "$(basename "$peer")" = lib.sh ] && continue
  if ! bash "$peer" "$cmd"; then
    echo "peers: $(basename "$peer") $cmd failed" >&2
    status=1
  fi
done
exit $status
