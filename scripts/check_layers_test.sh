#!/usr/bin/env bash
# The layering check passes on the real tree, passes on a small tree whose includes point down,
# and fails on the same tree once one upward include is planted.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
check="$here/check_layers.sh"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT

bash "$check" "$here/.." >/dev/null

mkdir -p "$tree/core/base" "$tree/core/storage/document" "$tree/core/model"
echo '#include "core/base/stream.h"' >"$tree/core/storage/document/entry.h"
echo '#include "core/storage/document/entry.h"' >"$tree/core/model/user.h"
bash "$check" "$tree" >/dev/null

echo '#include "core/model/user.h"' >>"$tree/core/storage/document/entry.h"
if bash "$check" "$tree" 2>/dev/null; then
  echo "an upward include from the document layer into the model passed the check" >&2
  exit 1
fi
rm "$tree/core/storage/document/entry.h"

# The Graph connector stays below the server: the console links it.
mkdir -p "$tree/platform/graph" "$tree/platform/http" "$tree/server/core"
echo '#include "platform/http/http_session.h"' >"$tree/platform/graph/graph_connector.h"
bash "$check" "$tree" >/dev/null
echo '#include "server/core/server_options.h"' >>"$tree/platform/graph/graph_connector.h"
if bash "$check" "$tree" 2>/dev/null; then
  echo "an include of the server from the Graph connector passed the check" >&2
  exit 1
fi
rm "$tree/platform/graph/graph_connector.h"

# The server's lowest layers: the network layer uses the server's base, the base not the network
# layer, and neither of them what is still in server/core.
mkdir -p "$tree/server/core/base" "$tree/server/core/net"
echo '#include "core/model/user.h"' >"$tree/server/core/base/server_texts.h"
echo '#include "server/core/base/server_texts.h"' >"$tree/server/core/net/tcp_listener.h"
echo '#include "server/core/net/tcp_listener.h"' >"$tree/server/core/dm_server.h"
bash "$check" "$tree" >/dev/null
echo '#include "server/core/net/tcp_listener.h"' >>"$tree/server/core/base/server_texts.h"
if bash "$check" "$tree" 2>/dev/null; then
  echo "an upward include from the server's base into its network layer passed the check" >&2
  exit 1
fi
echo '#include "core/model/user.h"' >"$tree/server/core/base/server_texts.h"
bash "$check" "$tree" >/dev/null
echo '#include "server/core/dm_server.h"' >>"$tree/server/core/net/tcp_listener.h"
if bash "$check" "$tree" 2>/dev/null; then
  echo "an include of server/core from the server's network layer passed the check" >&2
  exit 1
fi
rm -r "$tree/server/core/base" "$tree/server/core/net" "$tree/server/core/dm_server.h"

# Between two rooms of the server's core: the upkeep may use the stores, the stores not the upkeep.
mkdir -p "$tree/server/core/stores" "$tree/server/core/upkeep"
echo '#include "server/core/base/server_texts.h"' >"$tree/server/core/stores/stores.h"
echo '#include "server/core/stores/stores.h"' >"$tree/server/core/upkeep/server_backup.h"
bash "$check" "$tree" >/dev/null
echo '#include "server/core/upkeep/server_backup.h"' >>"$tree/server/core/stores/stores.h"
if bash "$check" "$tree" 2>/dev/null; then
  echo "an upward include from the server's stores into its upkeep passed the check" >&2
  exit 1
fi
rm -r "$tree/server/core/stores" "$tree/server/core/upkeep"

echo '#include <boost/asio.hpp>' >"$tree/core/model/net.h"
if bash "$check" "$tree" 2>/dev/null; then
  echo "an Asio include in the model passed the check" >&2
  exit 1
fi
rm "$tree/core/model/net.h"

# The console: a widget may use the console's base, the base may not use a widget; only the
# console's composition root (console/main) may use every console folder, the main window's
# folder none above it.
mkdir -p "$tree/console/base" "$tree/console/widgets" "$tree/console/app" "$tree/console/accounts" "$tree/console/main"
echo '#include "core/model/user.h"' >"$tree/console/base/utilities.h"
echo '#include "console/base/utilities.h"' >"$tree/console/widgets/edit.h"
echo '#include "console/widgets/edit.h"' >"$tree/console/app/main_form.h"
echo '#include "console/app/main_form.h"' >"$tree/console/accounts/users_page.h"
printf '#include "console/accounts/users_page.h"\n#include "console/app/main_form.h"\n' >"$tree/console/main/kx_admin_main.cpp"
bash "$check" "$tree" >/dev/null
echo '#include "console/accounts/users_page.h"' >"$tree/console/app/kx_admin_main.cpp"
if bash "$check" "$tree" 2>/dev/null; then
  echo "an include of a page library from the main window's folder passed the check" >&2
  exit 1
fi
rm "$tree/console/app/kx_admin_main.cpp"
echo '#include "console/widgets/edit.h"' >>"$tree/console/base/utilities.h"
if bash "$check" "$tree" 2>/dev/null; then
  echo "an upward include from the console's base into its widgets passed the check" >&2
  exit 1
fi
echo "the layering check refuses planted includes"
