# Sourced by the scripts: run_in_private_network CMD... runs CMD inside a
# network namespace of its own, never on the machine's network.

run_in_private_network() {
  local here
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  local args=(-n)
  [ "$(id -u)" -eq 0 ] || args=(-r -n)
  if ! unshare "${args[@]}" true 2>/dev/null; then
    echo "error: cannot make a private network namespace (unshare ${args[*]} failed)." >&2
    echo "error: the tests never run on this machine's own network; nothing was run." >&2
    return 1
  fi
  unshare "${args[@]}" bash "$here/netns-inner.sh" "$@"
}
