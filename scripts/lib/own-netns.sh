#!/usr/bin/env bash
# Runs the given command in a network namespace of its own, laid out as the
# test network (scripts/lib/netns-inner.sh), for a test that changes its
# network's routing: the other tests, sharing one namespace, never see it.
set -euo pipefail
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/netns.sh"
export ORVEL_TEST_OWN_NETNS=1
run_in_private_network "$@"
