// Scenes with the web engine: the sign-in window on the identity platform stand-in's authorize
// page, and the databases report as a browser shows it. The only scene file that includes the
// web engine's headers.

#include <QDateTime>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>
#include <memory>
#include <string>
#include <vector>

#include "console/server/html_report.h"
#include "console/server/sign_in_window.h"
#include "console/server/tenant_sign_in.h"
#include "console/session/console_state.h"
#include "core/base/date_time.h"
#include "core/model/file_object.h"
#include "core/model/group.h"
#include "core/model/user.h"
#include "platform/graph/graph_http_connector.h"
#include "tests/shots/scene.h"
#include "tests/support/graph_peer.h"

namespace {

// The style is inline and no other resource is referenced, so the single route set up in Peer() is
// enough to draw the page.
constexpr char kAuthorizePage[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Sign in to your account</title>
<style>
body { font-family: "DejaVu Sans", sans-serif; background: #f2f2f2; margin: 0; }
.card { background: #fff; width: 380px; margin: 90px auto; padding: 36px 44px; box-shadow: 0 2px 6px rgba(0,0,0,.2); }
h1 { font-size: 22px; font-weight: 600; margin: 0 0 18px; }
input { width: 100%; box-sizing: border-box; font-size: 15px; padding: 6px 0; border: 0; border-bottom: 1px solid #666; margin-bottom: 22px; }
button { float: right; background: #0067b8; color: #fff; border: 0; padding: 8px 30px; font-size: 15px; }
p { font-size: 13px; color: #444; }
</style></head>
<body><div class="card"><h1>Sign in</h1><input placeholder="someone@example.com">
<p>Use the account of your organization.</p><button>Next</button><div style="clear:both"></div></div></body></html>
)";

// The view notes when its page has loaded: the load may end before the scene is on screen.
QWebEngineView* Watched(QWebEngineView* view) {
  // The mark is a property on the view itself, so AwaitLoad can read it at a later time. The
  // signal's bool is ignored: a failed load counts as ended too, and the wait does not run to its
  // limit for it.
  QObject::connect(view, &QWebEngineView::loadFinished, view, [view](bool) { view->setProperty("sceneLoaded", true); });
  return view;
}

// Waits until the view's page has loaded (at most 20 seconds) and a frame of it is drawn.
void AwaitLoad(QWebEngineView* view) {
  QEventLoop loop;
  QTimer poll;
  // The property is polled because a loadFinished emitted before this call would never be seen by
  // a connection made here. A page that is already loaded costs one tick of 50 ms.
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (view->property("sceneLoaded").toBool()) loop.quit();
  });
  poll.start(50);
  // Running out of time only ends the loop and reports nothing, so the scene goes on with whatever
  // the view shows. With loop as the context object, the shot is dropped if the page loads first
  // and loop is gone.
  QTimer::singleShot(20000, &loop, &QEventLoop::quit);
  loop.exec();
  // The end of a load does not mean that a frame was painted. This second loop keeps events
  // running for 700 ms so that the engine can deliver one.
  QEventLoop paint;
  QTimer::singleShot(700, &paint, &QEventLoop::quit);
  paint.exec();
}

kx::test::GraphPeer& Peer() {
  static kx::test::GraphPeer peer;
  // The initializer runs on the first call only, so the routes are set once, before the start, and
  // later calls get the same running peer.
  static const bool started = [] {
    kx::test::PeerRoute authorize{"GET", "/organizations/oauth2/v2.0/authorize?", 200, kAuthorizePage};
    // Navigate in SignInWindow appends client_id and more after the question mark, so the
    // requested target is longer than this path and cannot equal it.
    authorize.prefix = true;
    authorize.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    peer.SetRoutes({authorize});
    peer.Start();
    return true;
  }();
  (void)started;
  return peer;
}

std::unique_ptr<QWidget> SignInWindow() {
  kx::AzureSignInSettings settings;
  settings.ClientId = "00000000-0000-4000-8000-000000000001";
  settings.Endpoints.IdentityRoot = Peer().Root();
  settings.Endpoints.GraphRoot = Peer().Root();
  settings.Endpoints.CAFile = Peer().CaFile().string();
  // Static because the window is built on *connector and is used after this function returns.
  // Another call replaces the connector and destroys the one before it.
  static std::unique_ptr<kx::GraphHttpConnector> connector;
  connector = kx::MakeTenantConnector(settings, {});
  connector->client_id = settings.ClientId.toStdString();
  auto window = std::make_unique<kx::TfrmSignIn>(*connector, QString::fromStdString(settings.Endpoints.CAFile),
                                                 nullptr);
  // Watched comes before Navigate, otherwise a quick load could end unnoticed and AwaitLoad would
  // wait its full 20 seconds.
  Watched(window->Browser());
  window->Navigate(Peer().Root() + "/organizations/oauth2/v2.0/authorize?client_id=" + connector->client_id +
                   "&response_type=code&response_mode=query&state=scene");
  return window;
}

const kx::ConsoleState& ReportCache() {
  static kx::ConsoleState state;
  // The state outlives the call, so it is filled only while it has no databases; a second report
  // would otherwise list the same ones twice.
  if (state.Databases.Count() == 0) {
    kx::TKVLGroupObject& finance = state.Groups.Add();
    finance.SetName("Finance team");
    kx::TKVLUserObject& ann = state.Users.Add();
    ann.SetName("ann");
    kx::TKVLUserObject& bob = state.Users.Add();
    bob.SetName("bob");
    // The id may be a group's as well as a user's; both go into UserID. The masks are sums of
    // bits: the first grant below allows 0x2047 and denies 0x8, while ann's allows 0x302F, which
    // includes that 0x8.
    const auto grant = [](kx::TKVLFileObject& database, const std::string& id, std::uint32_t allow,
                          std::uint32_t deny = 0) {
      kx::TKVLAccessRights& permission = database.AccessUsers.Add();
      permission.UserID = id;
      permission.Attr = allow;
      permission.AttrDeny = deny;
    };
    kx::TKVLFileObject& finances = state.Databases.Add();
    finances.SetName("Finance.kvbe");
    finances.Size = 734003;
    grant(finances, finance.ID(), 0x2000 | 0x1 | 0x2 | 0x4 | 0x40, 0x8);
    grant(finances, bob.ID(), 0x2000 | 0x1);
    kx::TKVLFileObject& team = state.Databases.Add();
    team.SetName("Team.kvbe");
    team.Size = 88412;
    grant(team, ann.ID(), 0x2000 | 0x1 | 0x2 | 0x4 | 0x8 | 0x20 | 0x1000);
    grant(team, finance.ID(), 0x2000 | 0x1);
  }
  return state;
}

std::unique_ptr<QWidget> RenderedReport() {
  const kx::ConsoleState& state = ReportCache();
  std::vector<const kx::TKVLFileObject*> databases;
  // The report takes pointers into the static state, which stay good because nothing is added to
  // it after the first fill.
  for (const kx::TKVLFileObject& database : state.Databases) databases.push_back(&database);
  // A fixed time instead of the clock's keeps the time handed to the report equal from run to run.
  const QByteArray page = kx::GenerateDB(state, databases, QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53)));
  auto view = std::make_unique<QWebEngineView>();
  Watched(view.get());
  view->resize(1320, 560);
  view->setHtml(QString::fromUtf8(page), QUrl(QStringLiteral("file:///reports/")));
  return view;
}

}  // namespace

KX_SCENE_SHOWN(sign_in_window, 1, SignInWindow,
               [](QWidget& window) { AwaitLoad(static_cast<kx::TfrmSignIn&>(window).Browser()); });
// Here the window is the view itself, while the sign-in scene has to ask its window for the
// browser. Each cast relies on the type that the builder named beside it creates.
KX_SCENE_SHOWN(report_rendered, 1, RenderedReport,
               [](QWidget& window) { AwaitLoad(static_cast<QWebEngineView*>(&window)); });
