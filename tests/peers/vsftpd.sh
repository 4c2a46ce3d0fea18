#!/usr/bin/env bash
# vsftpd on free loopback ports: one process for plain FTP and explicit TLS (AUTH TLS), one for
# implicit TLS, one without TLS at all (a server that refuses AUTH), and one plain server that refuses
# renames (RNFR/RNTO). TLS data connections must resume the control connection's session
# (require_ssl_reuse=YES). One more plain server refuses PASV, so data goes over PORT, and one
# explicit-TLS server refuses it too. Left alone, the TLS servers settle on TLS 1.3; one more pair
# (explicit and implicit) runs under an OpenSSL configuration that allows TLS 1.2 only, since
# vsftpd has no option for the upper version. A slow plain server (100 kB/s) lets a test kill a
# session in the middle of a transfer. One more plain server takes anonymous logins only, reading
# a folder of its own. One more explicit-TLS server refuses a login in the clear.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
D=$TW_PEERS_DIR/vsftpd
cmd=${1:-start}
instances="main implicit plain norename nopasv tls12 tls12implicit tlsnopasv slow anon tlsforced"

if [ "$cmd" = stop ]; then
  for p in $instances; do stop_pidfile "$D/$p.pid"; done
  rm -f "$TW_PEERS_DIR/env/vsftpd"
  exit 0
fi

command -v vsftpd >/dev/null || { echo "vsftpd missing: bash scripts/setup --peers" >&2; exit 1; }
mkdir -p "$D" /var/run/vsftpd/empty
chmod 755 "$D"
for p in $instances; do stop_pidfile "$D/$p.pid"; done

write_config() {  # $1 instance, $2 port, $3 extra lines
  cat > "$D/$1.conf" <<CONF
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
vsftpd_log_file=$D/$1.log
CONF
  printf '%s\n' "$3" >> "$D/$1.conf"
}

tls="ssl_enable=YES
rsa_cert_file=$TW_PEERS_DIR/cert.pem
rsa_private_key_file=$TW_PEERS_DIR/key.pem
allow_anon_ssl=NO
require_ssl_reuse=YES
ssl_ciphers=HIGH
debug_ssl=YES"
explicit_tls="$tls
force_local_data_ssl=NO
force_local_logins_ssl=NO"
implicit_tls="$tls
implicit_ssl=YES
force_local_data_ssl=YES
force_local_logins_ssl=YES"

main=$(free_port); implicit=$(free_port); plain=$(free_port); norename=$(free_port); nopasv=$(free_port)
tls12=$(free_port); tls12implicit=$(free_port); tlsnopasv=$(free_port); slow=$(free_port); anon=$(free_port)
tlsforced=$(free_port)
write_config main "$main" "$explicit_tls"
write_config implicit "$implicit" "$implicit_tls"
write_config plain "$plain" "ssl_enable=NO"
write_config norename "$norename" "ssl_enable=NO
cmds_denied=RNFR,RNTO"
write_config nopasv "$nopasv" "ssl_enable=NO
pasv_enable=NO"
write_config tls12 "$tls12" "$explicit_tls"
write_config tls12implicit "$tls12implicit" "$implicit_tls"
write_config tlsnopasv "$tlsnopasv" "$explicit_tls
pasv_enable=NO"
write_config tlsforced "$tlsforced" "$tls
force_local_data_ssl=YES
force_local_logins_ssl=YES"
write_config slow "$slow" "ssl_enable=NO
local_max_rate=100000"
# The anonymous root must not be writable by the FTP user.
mkdir -p "$D/anon-root"
chmod 755 "$D/anon-root"
write_config anon "$anon" "ssl_enable=NO
anonymous_enable=YES
local_enable=NO
no_anon_password=YES
anon_root=$D/anon-root"
sed -i 's/^anonymous_enable=NO$//' "$D/anon.conf"

# OpenSSL's configuration caps every TLS context the process makes.
cat > "$D/tls12-openssl.cnf" <<CNF
openssl_conf = tw_openssl
[tw_openssl]
ssl_conf = tw_ssl
[tw_ssl]
system_default = tw_tls12
[tw_tls12]
MinProtocol = TLSv1.2
MaxProtocol = TLSv1.2
CNF

for p in $instances; do
  case $p in
    tls12*) OPENSSL_CONF=$D/tls12-openssl.cnf vsftpd "$D/$p.conf" > "$D/$p.out" 2>&1 & ;;
    *) vsftpd "$D/$p.conf" > "$D/$p.out" 2>&1 & ;;
  esac
  echo $! > "$D/$p.pid"
done
for port in $main $implicit $plain $norename $nopasv $tls12 $tls12implicit $tlsnopasv $slow $anon $tlsforced; do wait_port "$port"; done
# An instance that could not bind its port has exited: fail here, not in some test later.
for p in $instances; do
  kill -0 "$(cat "$D/$p.pid")" 2>/dev/null || { echo "vsftpd $p exited: $(cat "$D/$p.out")" >&2; exit 1; }
done

{
  echo "VSFTPD_PORT=$main"
  echo "VSFTPD_IMPLICIT_PORT=$implicit"
  echo "VSFTPD_PLAIN_PORT=$plain"
  echo "VSFTPD_NORENAME_PORT=$norename"
  echo "VSFTPD_NOPASV_PORT=$nopasv"
  echo "VSFTPD_TLS12_PORT=$tls12"
  echo "VSFTPD_TLS12_IMPLICIT_PORT=$tls12implicit"
  echo "VSFTPD_TLS_NOPASV_PORT=$tlsnopasv"
  echo "VSFTPD_SLOW_PORT=$slow"
  echo "VSFTPD_SLOW_PID=$(cat "$D/slow.pid")"
  echo "VSFTPD_ANON_PORT=$anon"
  echo "VSFTPD_TLS_FORCED_PORT=$tlsforced"
  echo "VSFTPD_ANON_ROOT=$D/anon-root"
  echo "VSFTPD_LOG_DIR=$D"
} > "$TW_PEERS_DIR/env/vsftpd"
