#!/usr/bin/env bash
# Runs inside a fresh network namespace (see scripts/lib/netns.sh): lays out the
# test network, then runs the given command in it.
set -euo pipefail

ip link set lo up
# Broadcasts to 255.255.255.255 are delivered on loopback.
ip route add broadcast 255.255.255.255 dev lo table local
ip route add default dev lo src 127.0.0.1
# A non-loopback local address for tests that need one: a dummy interface, or
# a veth pair where the kernel has no dummy driver.
if ! ip link add orvel0 type dummy 2>/dev/null; then
  ip link add orvel0 type veth peer name orvel0p
  ip link set orvel0p up
fi
ip addr add 192.0.2.10/24 dev orvel0
ip link set orvel0 up
# A fallback default route over the test link: traffic still leaves over
# loopback (lower metric), while code looking for the machine's outward
# interface finds orvel0, as it would find the real one on a computer.
ip route add default dev orvel0 metric 100

export ORVEL_TEST_NETNS=1
exec "$@"
