#!/usr/bin/env bash
# Every include of ours points down the layers: platform/ knows nothing of ours
# above it; common/ stands on platform/; the UI libraries and the command
# library stand on common/ and platform/. Prints each include that points up.
set -euo pipefail
root=${1:?usage: IncludeLayers.sh SOURCE_ROOT}
cd "$root"

allowed() {  # folder -> the folders its files may include
  case "$1" in
    platform) echo "platform" ;;
    common)   echo "common platform" ;;
    uikit)    echo "uikit common platform" ;;
    command)  echo "command common platform" ;;
  esac
}

bad=0
for layer in platform common uikit command; do
  ok=$(allowed "$layer")
  while IFS= read -r hit; do
    file=${hit%%:*}
    target=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"${hit#*:}")
    case " $ok " in *" $target "*) continue ;; esac
    # Only the project's own top folders count; third-party headers are not ours.
    [ -d "$target" ] || continue
    echo "$file includes $target/ (above $layer/): ${hit#*:}"
    bad=1
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^/"]+/' "$layer" \
             --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.c' | sed -E 's/^([^:]+):[0-9]+:/\1:/')
done
if [ $bad -ne 0 ]; then echo "includes point up the layers"; exit 1; fi
echo "every include points down the layers"
