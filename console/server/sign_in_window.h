#pragma once
// The window in which the console's user signs in to the Microsoft identity platform: a web view
// filling a 640 by 800 dialog, driven by the Graph connector through its sign-in form interface.
// One window per interactive sign-in; it is freed when the sign-in ends.
//
// Every page the view finishes loading goes to the connector's navigation handler, every failed
// load to its error handler (which closes the window with Cancel). An error the handler raises
// (a refused token request) is shown by the console's error report and the window stays open.
// Closing the window is Cancel.
//
// The browser's own trust store decides first; a certificate it refuses is accepted only when
// its chain verifies, for the page's host, against the configured CA file (none configured:
// refused). Nothing of a URL, a code or a token is logged: the page's script messages are
// dropped.
//
// The web engine's headers stay in this window's source file: it is the only user.

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QString>
#include <string>

#include "platform/graph/sign_in_form.h"

class QWebEngineView;
class QWebEngineProfile;
class QWebEnginePage;

namespace kx {

class GraphHttpConnector;

// True when the chain (DER, the server's certificate first) verifies for host against the CA
// certificates of the PEM file ca_file. False for an empty file name or chain.
bool ChainVerifiesWithCAFile(const QList<QByteArray>& der_chain, const QString& host, const QString& ca_file);

class TfrmSignIn final : public QDialog, public ISignInForm {
  Q_OBJECT

public:
  // owner: the window it is centred on (its top-level window).
  TfrmSignIn(GraphHttpConnector& connector, QString ca_file, QWidget* owner);
  ~TfrmSignIn() override;

  void Navigate(const std::string& url) override;
  bool ShowModal() override;
  void Close(bool ok) override;

  QWebEngineView* Browser() const { return browser_; }

private:
  void PageLoaded(const QString& url);
  void PageFailed(int code, const QString& url);

  GraphHttpConnector& connector_;
  QString ca_file_;
  QWebEngineProfile* profile_ = nullptr;
  QWebEnginePage* page_ = nullptr;
  QWebEngineView* browser_ = nullptr;
  bool closed_ = false;
  bool closed_ok_ = false;
};

}  // namespace kx
