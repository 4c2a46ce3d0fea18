#!/usr/bin/env bash
# proftpd on free loopback ports: plain FTP, explicit TLS and MODE Z (mod_deflate) on one port,
# implicit TLS on another. proftpd conflicts with vsftpd in apt, so its Debian packages are
# unpacked into a cache folder instead of installed. TLS data connections must resume the
# control connection's session (proftpd's default).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
D=$TW_PEERS_DIR/proftpd
CACHE=${TW_PEERS_CACHE:-/var/cache/tidewater-peers}/proftpd
cmd=${1:-start}

if [ "$cmd" = stop ]; then
  stop_pidfile "$D/proftpd.pid"
  rm -f "$TW_PEERS_DIR/env/proftpd"
  exit 0
fi

if [ ! -x "$CACHE/root/usr/sbin/proftpd" ]; then
  mkdir -p "$CACHE/debs" "$CACHE/root"
  (cd "$CACHE/debs" && { apt-get download -qq proftpd-core proftpd-mod-crypto 2>/dev/null ||
     { apt-get update -qq && apt-get download -qq proftpd-core proftpd-mod-crypto; }; })
  for d in "$CACHE"/debs/proftpd-*.deb; do dpkg-deb -x "$d" "$CACHE/root"; done
fi

mkdir -p "$D"
chmod 755 "$D"
stop_pidfile "$D/proftpd.pid"
main=$(free_port); implicit=$(free_port)
tls="  TLSEngine                 on
  TLSProtocol               TLSv1.2 TLSv1.3
  TLSRSACertificateFile     $TW_PEERS_DIR/cert.pem
  TLSRSACertificateKeyFile  $TW_PEERS_DIR/key.pem
  TLSVerifyClient           off"
cat > "$D/proftpd.conf" <<CONF
ServerName              "tw-proftpd"
ServerType              standalone
DefaultServer           on
Port                    $main
DefaultAddress          127.0.0.1
SocketBindTight         on
UseIPv6                 off
User                    nobody
Group                   nogroup
PidFile                 $D/proftpd.pid
ScoreboardFile          $D/proftpd.scoreboard
SystemLog               $D/proftpd.log
TransferLog             $D/proftpd.xferlog
WtmpLog                 off
UseReverseDNS           off
DelayEngine             off
ControlsEngine          off
AuthPAM                 off
AuthOrder               mod_auth_unix.c
RequireValidShell       off
Umask                   022
AllowOverwrite          on
AllowStoreRestart       on
AllowRetrieveRestart    on
ModulePath              $CACHE/root/usr/lib/proftpd
LoadModule              mod_tls.c
LoadModule              mod_deflate.c
<IfModule mod_tls.c>
$tls
  TLSRequired               off
  TLSLog                    $D/tls.log
</IfModule>
<IfModule mod_deflate.c>
  DeflateEngine on
  DeflateLog $D/deflate.log
</IfModule>
<VirtualHost 127.0.0.1>
  Port                      $implicit
  ServerName                "tw-proftpd-implicit"
  AuthOrder                 mod_auth_unix.c
  RequireValidShell         off
  AllowOverwrite            on
$tls
  TLSRequired               on
  TLSOptions                UseImplicitSSL
  TLSLog                    $D/tls-implicit.log
</VirtualHost>
CONF
"$CACHE/root/usr/sbin/proftpd" -n -c "$D/proftpd.conf" > "$D/proftpd.out" 2>&1 &
wait_port "$main"; wait_port "$implicit"
{
  echo "PROFTPD_PORT=$main"
  echo "PROFTPD_IMPLICIT_PORT=$implicit"
  echo "PROFTPD_LOG_DIR=$D"
} > "$TW_PEERS_DIR/env/proftpd"
