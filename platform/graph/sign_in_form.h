#pragma once
// The window in which a user signs in to the identity platform, as the connector drives it: it
// navigates to a URL, is shown modally until it is closed with OK or Cancel, and reports every
// page it finishes loading and every failed navigation to the connector's handlers. The console
// provides a window with a web view; tests replay redirect URLs.

#include <functional>
#include <memory>
#include <string>

namespace kx {

class ISignInForm {
public:
  virtual ~ISignInForm() = default;
  virtual void Navigate(const std::string& url) = 0;
  // Runs until Close; True when closed with OK. Closing the window by other means is Cancel.
  virtual bool ShowModal() = 0;
  virtual void Close(bool ok) = 0;
};

class GraphHttpConnector;
// Makes the form for one interactive sign-in; the form calls the connector's handlers.
using SignInFormFactory = std::function<std::unique_ptr<ISignInForm>(GraphHttpConnector& connector)>;

}  // namespace kx
