#!/usr/bin/env bash
# Brings a console folder's German translation file up to its sources (lupdate, without
# obsolete texts or source locations). With --check it works on a copy and fails when any text
# of the sources has no finished translation, or the file was not up to date.
# Usage: update_translations.sh [--check] <lupdate> <console folder>
set -euo pipefail
check=0
if [ "${1:-}" = "--check" ]; then check=1; shift; fi
lupdate="$1"
root="$(cd "$(dirname "$0")/.." && pwd)"
folder="$2"
name="kx_console_$(basename "$folder")_de.ts"
ts="$folder/translations/$name"
mapfile -t sources < <(find "$folder" -maxdepth 1 \( -name '*.cpp' -o -name '*.h' \) ! -name '*_test.cpp' | sort)
if [ "$check" -eq 0 ]; then
  "$lupdate" -silent -no-obsolete -locations none -target-language de -I "$root" "${sources[@]}" -ts "$ts"
  exit 0
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$ts" "$work/$name"
"$lupdate" -silent -no-obsolete -locations none -target-language de -I "$root" "${sources[@]}" -ts "$work/$name"
if grep -q 'type="unfinished"' "$work/$name"; then
  echo "$ts: texts without a German translation:" >&2
  grep -B2 'type="unfinished"' "$work/$name" | grep '<source>' >&2
  exit 1
fi
if ! cmp -s "$ts" "$work/$name"; then
  echo "$ts is not up to date with its sources; run scripts/update_translations.sh" >&2
  diff "$ts" "$work/$name" >&2 || true
  exit 1
fi
echo "$ts: complete"
