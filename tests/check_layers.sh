#!/usr/bin/env bash
# Fails when a source file includes a header of a folder at its own level or
# above: dependencies point one way, and a lower folder tells the higher ones
# with signals. A new folder has to be given its level here first.
# Linking tavocore alone (tests/CMakeLists.txt) keeps the symbols of Widgets
# and of the views out of the folders below forms; what a linker never sees
# is checked here: headers that bring only types, constants or inline code,
# and the order of the folders inside each library.
set -euo pipefail
src=${1:?usage: check_layers.sh SRC_DIR}

declare -A level=([platform]=0 [history]=1 [paste]=2 [sync]=2 [forms]=3 [shelf]=4 [snipe]=4 [editor]=5 [app]=6)

status=0
while IFS= read -r file; do
  folder=${file#"$src"/}
  folder=${folder%%/*}
  if [[ -z ${level[$folder]+set} ]]; then
    echo "$file: the folder '$folder' has no level in check_layers.sh"
    status=1
    continue
  fi
  while IFS= read -r used; do
    [[ $used == "$folder" ]] && continue
    if [[ -z ${level[$used]+set} ]] || ((level[$used] >= level[$folder])); then
      echo "$file: includes a header of '$used', which '$folder' may not use"
      status=1
    fi
  done < <(sed -nE 's@^[[:space:]]*#[[:space:]]*include[[:space:]]+"([a-z_]+)/.*@\1@p' "$file" | sort -u)
done < <(find "$src" -name '*.h' -o -name '*.cpp' | sort)

[[ $status == 0 ]] && echo "every include points down"
exit $status
