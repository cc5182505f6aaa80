#!/usr/bin/env bash
# Every include of ours points down the layers: platform/ knows nothing of ours
# above it; common/ stands on platform/; the UI libraries and the command
# library stand on common/ and platform/. Prints each include that points up.
# One grep and one awk over every file: a process per include line took
# minutes on a busy machine.
set -euo pipefail
root=${1:?usage: IncludeLayers.sh SOURCE_ROOT}
cd "$root"

# Only the project's own top folders count; third-party headers are not ours.
folders=""
for entry in * .* . ..; do
  if [ -d "$entry" ]; then folders+="$entry"$'\n'; fi
done

# grep finds nothing in a tree without such includes: not a failure.
{ grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^/"]+/' platform common uikit command \
    --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.c' || true; } |
  awk -v folders="$folders" '
    BEGIN {
      # folder -> the folders its files may include
      allowed["platform"] = " platform "
      allowed["common"] = " common platform "
      allowed["uikit"] = " uikit common platform "
      allowed["command"] = " command common platform "
      n = split(folders, list, "\n")
      for (i = 1; i <= n; ++i)
        if (list[i] != "") isFolder[list[i]] = 1
    }
    {
      # grep -rn: "file:line:text"
      at = index($0, ":")
      file = substr($0, 1, at - 1)
      rest = substr($0, at + 1)
      text = substr(rest, index(rest, ":") + 1)
      layer = substr(file, 1, index(file, "/") - 1)
      # The folder named by the last include on the line.
      target = text
      line = text
      while (match(line, /#include "[^\/"]+\//)) {
        target = substr(line, RSTART + 10, RLENGTH - 11)
        line = substr(line, RSTART + 1)
      }
      if (index(allowed[layer], " " target " ") || !(target in isFolder))
        next
      print file " includes " target "/ (above " layer "/): " text
      bad = 1
    }
    END {
      if (bad) { print "includes point up the layers"; exit 1 }
      print "every include points down the layers"
    }'
