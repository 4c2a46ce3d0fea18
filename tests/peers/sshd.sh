#!/usr/bin/env bash
# OpenSSH sshd on a free loopback port: password and public-key logins, internal SFTP.
# Client keys of every format the SFTP adapter reads are made here (passphrase = the login
# password for the encrypted ones) and authorised for the test user.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
D=$TW_PEERS_DIR/sshd
U=${TW_PEER_USER:-twtest}
PW=${TW_PEER_PASSWORD:-Secret123}
cmd=${1:-start}

if [ "$cmd" = stop ]; then
  stop_pidfile "$D/sshd.pid"
  stop_pidfile "$D/sshd-norename.pid"
  rm -f "$TW_PEERS_DIR/env/sshd"
  exit 0
fi

mkdir -p "$D/keys" "$D/authorized_keys" /run/sshd
chmod 755 "$D"
[ -f "$D/host_ed25519" ] || ssh-keygen -q -t ed25519 -N '' -f "$D/host_ed25519"
[ -f "$D/host_rsa" ] || ssh-keygen -q -t rsa -b 3072 -N '' -f "$D/host_rsa"
# The host key of the second server.
[ -f "$D/other_ed25519" ] || ssh-keygen -q -t ed25519 -N '' -f "$D/other_ed25519"

K=$D/keys
if [ ! -f "$K/done" ]; then
  ssh-keygen -q -t ed25519 -N '' -C tw -f "$K/ed25519"
  ssh-keygen -q -t ed25519 -N "$PW" -C tw -f "$K/ed25519_enc"
  ssh-keygen -q -t rsa -b 2048 -m PEM -N '' -C tw -f "$K/rsa_pem"
  ssh-keygen -q -t rsa -b 2048 -m PEM -N "$PW" -C tw -f "$K/rsa_pem_enc"
  ssh-keygen -q -t ecdsa -b 256 -m PKCS8 -N '' -C tw -f "$K/ecdsa_pkcs8"
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$K/rsa_pkcs8" 2>/dev/null
  ssh-keygen -y -f "$K/rsa_pkcs8" > "$K/rsa_pkcs8.pub"
  echo "$PW" > "$K/pass"
  for t in ed25519 rsa ecdsa; do
    bits=(); [ $t = rsa ] && bits=(-b 2048)
    for v in 2 3; do
      puttygen -q -t $t "${bits[@]}" -O private -o "$K/${t}_v$v.ppk" --ppk-param version=$v --new-passphrase /dev/null
      puttygen -q -t $t "${bits[@]}" -O private -o "$K/${t}_v${v}_enc.ppk" --ppk-param version=$v --new-passphrase "$K/pass"
    done
  done
  for f in "$K"/*.ppk; do
    case $f in *_enc.ppk) puttygen "$f" -O public-openssh -o "$f.pub" --old-passphrase "$K/pass" ;;
                *) puttygen "$f" -O public-openssh -o "$f.pub" ;; esac
  done
  touch "$K/done"
fi
cat "$K"/*.pub > "$D/authorized_keys/$U"
chmod -R a+rX "$D/authorized_keys"; chmod 700 "$K"; chmod 600 "$K"/*

port=$(free_port)
port2=$(free_port)
write_config() {  # $1 config file, $2 host key, $3 port, $4 pid file, $5 sftp server options
  cat > "$1" <<CONF
Port $3
ListenAddress 127.0.0.1
HostKey $2
PidFile $4
AuthorizedKeysFile $D/authorized_keys/%u
StrictModes no
PasswordAuthentication yes
KbdInteractiveAuthentication no
PubkeyAuthentication yes
PermitRootLogin no
UsePAM no
Subsystem sftp internal-sftp $5
LogLevel VERBOSE
MaxStartups 100
MaxSessions 100
CONF
}
write_config "$D/sshd_config" "$D/host_ed25519" "$port" "$D/sshd.pid" ""
echo "HostKey $D/host_rsa" >> "$D/sshd_config"
# A server whose SFTP refuses renames, as some hosting servers do.
write_config "$D/sshd_config_norename" "$D/other_ed25519" "$port2" "$D/sshd-norename.pid" "-P rename,posix-rename"
stop_pidfile "$D/sshd.pid"
stop_pidfile "$D/sshd-norename.pid"
/usr/sbin/sshd -f "$D/sshd_config" -E "$D/sshd.log"
/usr/sbin/sshd -f "$D/sshd_config_norename" -E "$D/sshd-norename.log"
wait_port "$port"
wait_port "$port2"
{
  echo "SSHD_PORT=$port"
  echo "SSHD_KEYS=$K"
  echo "SSHD_DIR=$D"
  echo "SSHD_NORENAME_PORT=$port2"
} > "$TW_PEERS_DIR/env/sshd"
