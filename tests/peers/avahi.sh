#!/usr/bin/env bash
# avahi-daemon for the Bonjour publication tests, confined so that no multicast leaves the machine:
# it runs in a network namespace of its own (only "lo", multicast routed to it) and talks over a
# private D-Bus system bus, so several peer sets can run side by side.
# Writes AVAHI_DBUS (the bus address clients set as DBUS_SYSTEM_BUS_ADDRESS) and AVAHI_NETNS, or
# AVAHI_SKIP with the reason when namespaces or the daemon are not available here.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
D="$TW_PEERS_DIR/avahi"
env_file="$TW_PEERS_DIR/env/avahi"
ns="tw-mdns-$(echo -n "$TW_PEERS_DIR" | md5sum | cut -c1-8)"

skip() { echo "AVAHI_SKIP=$1" > "$env_file"; exit 0; }

if [ "${1:-start}" = stop ]; then
  stop_pidfile "$D/avahi.pid"
  stop_pidfile "$D/dbus.pid"
  ip netns del "$ns" 2>/dev/null || true
  rm -f "$env_file"
  exit 0
fi

mkdir -p "$D" && chmod 755 "$D"
for tool in avahi-daemon avahi-browse dbus-daemon ip; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/setup --peers)"
done
ip netns del "$ns" 2>/dev/null || true
ip netns add "$ns" 2>"$D/netns.err" || skip "network namespaces are not allowed here: $(head -1 "$D/netns.err")"
ip netns exec "$ns" ip link set lo up
ip netns exec "$ns" ip link set lo multicast on
ip netns exec "$ns" ip route add 224.0.0.0/4 dev lo

bus="unix:path=$D/bus"
dbus-daemon --config-file=/usr/share/dbus-1/system.conf --address="$bus" --nopidfile --fork --print-pid > "$D/dbus.pid"

cat > "$D/avahi-daemon.conf" <<EOF
[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
EOF
# ip netns exec gives the daemon a mount namespace of its own: a private /run/avahi-daemon keeps
# its pid file and socket apart from any other daemon on the machine.
mkdir -p /run/avahi-daemon
DBUS_SYSTEM_BUS_ADDRESS="$bus" ip netns exec "$ns" sh -c \
  'mount -t tmpfs tmpfs /run/avahi-daemon && exec avahi-daemon -f "$1" --no-drop-root --no-chroot --no-rlimits' \
  sh "$D/avahi-daemon.conf" > "$D/avahi.log" 2>&1 &
echo $! > "$D/avahi.pid"

for _ in $(seq 200); do
  DBUS_SYSTEM_BUS_ADDRESS="$bus" AVAHI_COMPAT_NOWARN=1 avahi-browse -at >/dev/null 2>&1 && break
  sleep 0.05
done
DBUS_SYSTEM_BUS_ADDRESS="$bus" avahi-browse -at >/dev/null 2>&1 || { echo "avahi: daemon not up, see $D/avahi.log" >&2; exit 1; }
{
  echo "AVAHI_DBUS=$bus"
  echo "AVAHI_NETNS=$ns"
} > "$env_file"
