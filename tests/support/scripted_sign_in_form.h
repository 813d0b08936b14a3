#pragma once
// A sign-in form for tests: instead of a browser it replays a script of finished navigations
// (redirect URLs) and failed ones into the connector's handlers, until the connector closes it or
// the script ends (which counts as the user closing the window: Cancel). "{state}" in a URL
// becomes the state of the authorization URL it was sent to.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graph/graph_http_connector.h"

namespace kx::test {

struct SignInStep {
  std::string url;
  std::uint32_t error = 0;  // not 0: a failed navigation with this status code
};

struct SignInScript {
  std::vector<SignInStep> steps;
  // What happened, for the test to read.
  int forms_made = 0;
  std::vector<std::string> navigated;
  std::vector<std::string> raised;  // errors the handlers raised (the form stays open)
  bool closed = false;
  bool closed_ok = false;
};

class ScriptedSignInForm final : public ISignInForm {
public:
  ScriptedSignInForm(GraphHttpConnector& connector, SignInScript& script) : connector_(connector), script_(script) {}

  void Navigate(const std::string& url) override { script_.navigated.push_back(url); }

  bool ShowModal() override {
    for (const auto& step : script_.steps) {
      if (script_.closed) break;
      std::string url = step.url;
      if (const auto at = url.find("{state}"); at != std::string::npos) url.replace(at, 7, State());
      try {
        if (step.error != 0) {
          connector_.OnNavigationError(step.error, url);
        } else {
          connector_.OnNavigationComplete(url);
        }
      } catch (const std::exception& e) {
        script_.raised.emplace_back(e.what());
      }
    }
    if (!script_.closed) Close(false);
    return script_.closed_ok;
  }

  void Close(bool ok) override {
    if (script_.closed) return;
    script_.closed = true;
    script_.closed_ok = ok;
  }

  static SignInFormFactory Factory(SignInScript& script) {
    return [&script](GraphHttpConnector& connector) -> std::unique_ptr<ISignInForm> {
      ++script.forms_made;
      script.closed = script.closed_ok = false;
      return std::make_unique<ScriptedSignInForm>(connector, script);
    };
  }

private:
  std::string State() const {
    if (script_.navigated.empty()) return {};
    const std::string& url = script_.navigated.back();
    const auto at = url.find("&state=");
    if (at == std::string::npos) return {};
    const auto end = url.find('&', at + 7);
    return url.substr(at + 7, end == std::string::npos ? std::string::npos : end - at - 7);
  }

  GraphHttpConnector& connector_;
  SignInScript& script_;
};

}  // namespace kx::test
