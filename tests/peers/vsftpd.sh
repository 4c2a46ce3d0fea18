#!/usr/bin/env bash
# vsftpd on free loopback ports: one process for plain FTP and explicit TLS (AUTH TLS), one for
# implicit TLS, one without TLS at all (a server that refuses AUTH), and one plain server that refuses
# renames (RNFR/RNTO). TLS data connections must resume the control connection's session
# (require_ssl_reuse=YES). One more plain server refuses PASV, so data goes over PORT.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
D=$TW_PEERS_DIR/vsftpd
cmd=${1:-start}

if [ "$cmd" = stop ]; then
  for p in main implicit plain norename nopasv; do stop_pidfile "$D/$p.pid"; done
  rm -f "$TW_PEERS_DIR/env/vsftpd"
  exit 0
fi

command -v vsftpd >/dev/null || { echo "vsftpd missing: bash scripts/setup --peers" >&2; exit 1; }
mkdir -p "$D" /var/run/vsftpd/empty
chmod 755 "$D"
for p in main implicit plain norename nopasv; do stop_pidfile "$D/$p.pid"; done

write_config() {  # $1 file, $2 port, $3 extra lines
  cat > "$1" <<CONF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$2
background=NO
anonymous_enable=NO
local_enable=YES
write_enable=YES
local_umask=022
pam_service_name=vsftpd
secure_chroot_dir=/var/run/vsftpd/empty
seccomp_sandbox=NO
pasv_enable=YES
pasv_address=127.0.0.1
port_enable=YES
connect_from_port_20=NO
xferlog_enable=YES
xferlog_std_format=NO
log_ftp_protocol=YES
CONF
  printf '%s\n' "$3" >> "$1"
}

tls="ssl_enable=YES
rsa_cert_file=$TW_PEERS_DIR/cert.pem
rsa_private_key_file=$TW_PEERS_DIR/key.pem
allow_anon_ssl=NO
require_ssl_reuse=YES
ssl_ciphers=HIGH"

main=$(free_port); implicit=$(free_port); plain=$(free_port); norename=$(free_port); nopasv=$(free_port)
write_config "$D/main.conf" "$main" "$tls
force_local_data_ssl=NO
force_local_logins_ssl=NO
vsftpd_log_file=$D/main.log"
write_config "$D/implicit.conf" "$implicit" "$tls
implicit_ssl=YES
force_local_data_ssl=YES
force_local_logins_ssl=YES
vsftpd_log_file=$D/implicit.log"
write_config "$D/plain.conf" "$plain" "ssl_enable=NO
vsftpd_log_file=$D/plain.log"
write_config "$D/norename.conf" "$norename" "ssl_enable=NO
cmds_denied=RNFR,RNTO
vsftpd_log_file=$D/norename.log"
write_config "$D/nopasv.conf" "$nopasv" "ssl_enable=NO
pasv_enable=NO
vsftpd_log_file=$D/nopasv.log"

for p in main implicit plain norename nopasv; do
  vsftpd "$D/$p.conf" > "$D/$p.out" 2>&1 &
  echo $! > "$D/$p.pid"
done
wait_port "$main"; wait_port "$implicit"; wait_port "$plain"; wait_port "$norename"; wait_port "$nopasv"

{
  echo "VSFTPD_PORT=$main"
  echo "VSFTPD_IMPLICIT_PORT=$implicit"
  echo "VSFTPD_PLAIN_PORT=$plain"
  echo "VSFTPD_NORENAME_PORT=$norename"
  echo "VSFTPD_NOPASV_PORT=$nopasv"
} > "$TW_PEERS_DIR/env/vsftpd"
