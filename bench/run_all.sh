#!/usr/bin/env bash
# Runs every benchmark of a Release build and prints one table.
set -euo pipefail
build=${1:-build-release}
"$build/bench/kx_bench" --benchmark_counters_tabular=true "${@:2}"
# Protocol load: key exchanges per second, idle-session memory, and the key exchanges and memory
# of a server under inflation bombs, against a server of its own.
"$build/bench/kx_load" --seconds 2 --idle 2000 --hostile 5
# REST API: authorized requests and log-ins per second against the static route, plain and TLS.
"$build/bench/kx_rest_load" --seconds 2
# Mirror link: a principal's first full push of 100 databases (100 MiB, 300 files) and steady passes
# with one changed file, between two servers on loopback, against flags 4 encoding onto a socket.
"$build/bench/kx_mirror_load" --rounds 3
# Console session: the main window's log-in (full fetch and its loaders) and server-information
# requests through the session client, against the protocol client, against a server of its own.
if [[ -x "$build/bench/kx_console_bench" ]]; then
  "$build/bench/kx_console_bench" --seconds 3
fi
# Entry picker: its tree for 50,000 entries in 2,000 folders (filled, one search pass) against
# reading the same outline.
if [[ -x "$build/bench/kx_entry_picker_load" ]]; then
  "$build/bench/kx_entry_picker_load" --rounds 5
fi
# Rights views: the entries tab of a permission on 10,000 entries in 500 folders (tree, every row's
# rights, sort by rights) against the object model's entry rights, and the user and group picker
# over 10,000 users (open, one filter keystroke) against a plain scan.
if [[ -x "$build/bench/kx_rights_views_load" ]]; then
  "$build/bench/kx_rights_views_load"
fi
# Permissions page: 200 permissions on 10,000 entries (the list, the details tree, every row's 16
# rights for a selected permission) against the object model's entry rights.
if [[ -x "$build/bench/kx_permissions_page_load" ]]; then
  "$build/bench/kx_permissions_page_load"
fi
# Users page: 10,000 users loaded into the cache, the page filled, one filter keystroke, sorted by
# Account and by Roles, against the object model reading the same users and a plain sort of names.
if [[ -x "$build/bench/kx_users_page_load" ]]; then
  "$build/bench/kx_users_page_load"
fi
# Groups page: 2,000 groups and 10,000 users in three groups each, the memberships rebuilt and the
# page filled, against one pass over the users' memberships; the group dialog over 5,000 members
# grouped by department (fill, one regrouping).
if [[ -x "$build/bench/kx_groups_page_load" ]]; then
  "$build/bench/kx_groups_page_load"
fi
# Log page: opening a 100 MB server log (read, parse, fill) against reading it raw and splitting
# it into lines, and one search-term reload.
if [[ -x "$build/bench/kx_log_viewer_load" ]]; then
  "$build/bench/kx_log_viewer_load" --rounds 3
fi
# Reports: the users report over 10,000 users and 200 databases with group permissions against
# the same rights computed by the object model alone, and the databases report.
if [[ -x "$build/bench/kx_reports_load" ]]; then
  "$build/bench/kx_reports_load"
fi
# Azure AD import: 10,000 users in 100 pages from the local Graph stand-in into the server through
# the console's import, against the same add-user requests from the protocol client.
if [[ -x "$build/bench/kx_azure_import_load" ]]; then
  "$build/bench/kx_azure_import_load"
fi

# AD import: the wizard over one OU of 10,000 users of a throwaway slapd (the OU's expansion in the
# explorer, the import into a server started here) against the same add-user requests sent by the
# protocol client.
if [[ -x "$build/bench/kx_ad_import_load" ]]; then
  "$build/bench/kx_ad_import_load"
fi
