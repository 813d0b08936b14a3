#!/usr/bin/env bash
# Fails when a file includes a project header from a folder it may not use. Each library may use
# only itself and the folders listed for it, so dependencies keep pointing downwards:
# base <- storage (crypto <- protocol <- classlib <- document <- container) <- model <- server
# (server/core/base <- net <- stores <- sessions <- mail <- login <- databases <- sync <- upkeep <-
# mirror <- server/core <- handlers, rest <- desktop, service).
# platform and its folders sit beside them on core/base: platform/http (HTTPS requests),
# platform/graph (the Graph connector, on http) and platform/mail (the MIME message and its SMTP
# transfer, which reads the SMTP settings of the model); nothing in platform uses server/ or
# console/, so both link the same code.
# Tests may also use tests/support; tests/support and bench may use anything.
# Usage: check_layers.sh [root]   (default: the repository this script lives in)
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root"

storage="core/storage/crypto core/storage/protocol core/storage/classlib core/storage/document core/storage/container"
# What server/core and the folders split out of it may use below the server. The folders split out
# of server/core are its lower layers, each using only those before it; server/core, the composition
# root, uses them all, and so does every later server folder.
server_low="$storage core/model core/client platform"
server_core_rooms="server/core/base server/core/net server/core/stores server/core/sessions server/core/mail
                   server/core/login server/core/databases server/core/sync server/core/upkeep server/core/mirror"
server_all="$storage core/model platform $server_core_rooms server/core"
# What the console's folders from console/session on may use below the console, and the console's
# folders before console/app, which every later one may use. Each folder uses only those before it.
console_low="$storage core/model core/client platform"
console_app="console/base console/widgets console/session"
declare -A allowed=(
  [core/base]=""
  [core/storage/crypto]=""
  [core/storage/protocol]="core/storage/crypto"
  [core/storage/classlib]="core/storage/crypto core/storage/protocol"
  [core/storage/document]="core/storage/crypto core/storage/protocol core/storage/classlib"
  [core/storage/container]="core/storage/crypto core/storage/protocol core/storage/classlib core/storage/document"
  [core/client]="core/storage/crypto core/storage/protocol"
  [core/model]="$storage"
  [platform]=""
  [platform/http]=""
  [platform/graph]="platform/http"
  [platform/mail]="$storage core/model"
  [server/core]="$server_low $server_core_rooms"
  [server/handlers]="$server_all"
  [server/rest]="$server_all"
  [server/desktop]="$server_all server/handlers server/rest"
  [server/service]="$server_all server/handlers server/rest"
  [console/base]="$storage core/model platform"
  [console/widgets]="$storage core/model platform console/base"
  [console/session]="$console_low console/base console/widgets"
  [console/app]="$console_low $console_app"
  [console/databases]="$console_low $console_app console/app"
  [console/permissions]="$console_low $console_app console/app console/databases"
  [console/accounts]="$console_low $console_app console/app console/databases console/permissions"
  [console/server]="$console_low $console_app console/app console/databases console/permissions console/accounts"
  [console/directory]="$console_low $console_app console/app console/databases console/permissions console/accounts
                       console/server"
  # kx_admin's composition root: every console folder.
  [console/main]="$console_low $console_app console/app console/databases console/permissions console/accounts
                  console/server console/directory"
)
# Each room of the server's core uses the rooms before it.
rooms_before=""
for room in $server_core_rooms; do
  allowed[$room]="$server_low$rooms_before"
  rooms_before="$rooms_before $room"
done
# Subsystems 1 and 2 are in every program, the console included: no networking or GUI toolkit.
no_toolkit="core/base core/storage core/model"

failures=0
fail() {
  echo "layering: $1" >&2
  failures=$((failures + 1))
}

# The folder a file belongs to, in owner: the longest key of allowed that prefixes its path (no
# subshell: the check runs over every file of the tree).
owner_of() {
  local path="$1" key
  owner=""
  for key in "${!allowed[@]}"; do
    if [[ "$path" == "$key/"* && ${#key} -gt ${#owner} ]]; then owner="$key"; fi
  done
}

# Every include line of the tree, read by one grep (a process per file made the check slow):
# "file:line". Files without includes have nothing to check.
current=""
while IFS= read -r hit; do
  file="${hit%%:*}"
  line="${hit#*:}"
  if [ "$file" != "$current" ]; then
    current="$file"
    owner_of "$file"
    ok="$owner core/base ${allowed[$owner]:-}"
    case "$file" in *_test.cpp | *_test.h) ok="$ok tests/support" ;; esac
    toolkit_free=0
    for dir in $no_toolkit; do
      if [[ "$file" == "$dir/"* ]]; then toolkit_free=1; fi
    done
  fi
  [ -n "$owner" ] || continue
  if [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]*)\" ]]; then
    included="${BASH_REMATCH[1]}"
    # Qt's meta-object code generated for the file itself.
    [[ "$included" != *.moc ]] || continue
    permitted=0
    for dir in $ok; do
      if [[ "$included" == "$dir/"* ]]; then permitted=1; break; fi
    done
    [ "$permitted" -eq 1 ] || fail "$file includes \"$included\""
    # Handlers see the server through HandlerServices, never TdmServer whole (their tests may).
    if [[ "$file" == server/handlers/* && "$file" != *_test.cpp && "$included" == server/core/dm_server.h ]]; then
      fail "$file includes TdmServer; handlers use server/core/handler_services.h"
    fi
  elif [ "$toolkit_free" -eq 1 ] && [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<(boost/|Q[A-Za-z]*[/\>]) ]]; then
    fail "$file includes a networking or GUI header"
  fi
done < <(find core platform server console -type f \( -name '*.h' -o -name '*.cpp' \) 2>/dev/null | sort |
  tr '\n' '\0' | xargs -0 -r grep -H -E '^[[:space:]]*#[[:space:]]*include' || true)

if [ "$failures" -gt 0 ]; then
  echo "layering: $failures include(s) point up or sideways" >&2
  exit 1
fi
echo "layering: every include points down"
