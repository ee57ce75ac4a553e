#!/usr/bin/env bash
# Fails when a source file includes a header of a folder at its own level or
# above: dependencies point one way, and a lower folder tells the higher ones
# with signals. A new folder has to be given its level here first.
# Linking tavocore alone (tests/CMakeLists.txt) keeps the symbols of Widgets
# and of the views out of the folders below forms; what a linker never sees
# is checked here: headers that bring only types, constants or inline code,
# the order of the folders inside each library, and that X11's headers are
# included in platform/x11 alone.
set -euo pipefail
src=${1:?usage: check_layers.sh SRC_DIR}

declare -A level=([platform]=0 [text]=1 [links]=1 [history]=1 [paste]=2 [sync]=2 [forms]=3
  [shelf]=4 [snipe]=4 [editor]=5 [app]=6)
# Inside platform: the interfaces first, then each desktop on what it builds
# on; the loader, which picks among them all, last. A Wayland desktop shows
# Tavo's windows through XWayland, so wayland builds on x11.
declare -A platformLevel=([interfaces]=0 [freedesktop]=1 [desktop]=2 [x11]=3 [null]=3 [wayland]=4
  [loader]=5)

# The part of platform a file of it belongs to: its subfolder, the loader, or
# the interfaces every folder may use.
platformPart() {
  local path=${1#platform/}
  if [[ $path == */* ]]; then
    echo "${path%%/*}"
  elif [[ $path == loader.* ]]; then
    echo loader
  else
    echo interfaces
  fi
}

status=0
while IFS= read -r file; do
  relative=${file#"$src"/}
  folder=${relative%%/*}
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
  if [[ $folder == platform ]]; then
    part=$(platformPart "$relative")
    if [[ -z ${platformLevel[$part]+set} ]]; then
      echo "$file: the folder 'platform/$part' has no level in check_layers.sh"
      status=1
      continue
    fi
    while IFS= read -r header; do
      usedPart=$(platformPart "$header")
      [[ $usedPart == "$part" || $usedPart == interfaces ]] && continue
      if [[ -z ${platformLevel[$usedPart]+set} ]] ||
        ((platformLevel[$usedPart] >= platformLevel[$part])); then
        echo "$file: includes $header, which 'platform/$part' may not use"
        status=1
      fi
    done < <(sed -nE 's@^[[:space:]]*#[[:space:]]*include[[:space:]]+"(platform/[^"]+)".*@\1@p' "$file" | sort -u)
  fi
  if [[ $relative != platform/x11/* ]] &&
    grep -qE '^[[:space:]]*#[[:space:]]*include[[:space:]]+<(xcb|X11)/' "$file"; then
    echo "$file: includes a header of X11, which only platform/x11 talks to"
    status=1
  fi
done < <(find "$src" -name '*.h' -o -name '*.cpp' | sort)

[[ $status == 0 ]] && echo "every include points down"
exit $status
