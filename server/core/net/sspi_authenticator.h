#pragma once
// The integrated Windows log-in state of one session (TSSPIAuthenticator, package
// "Negotiate"). On Linux the implementation runs GSSAPI with SPNEGO; the core and the log-in
// handlers only see this interface. A new one is made per challenge through the factory.

#include <functional>
#include <memory>
#include <string_view>

namespace kx {

class Stream;

class TSSPIAuthenticator {
public:
  virtual ~TSSPIAuthenticator() = default;

  // Reads the rest of the stream (the client's token) into the client token buffer.
  virtual void SetClientContext(Stream& stream) = 0;
  // Accepts the client token into the server context and writes the produced token to the
  // stream; False when the step fails.
  virtual bool GetServerContext(Stream& stream) = 0;
  // True when the accepted client's account name (without domain) equals name, both trimmed
  // and compared without regard to case; False when there is no accepted client. domain is the
  // domain of the user's directory path ("" when it has none), for an implementation that also
  // compares the client's realm.
  virtual bool CheckUserName(std::string_view name, std::string_view domain) = 0;
};

using SSPIAuthenticatorFactory = std::function<std::unique_ptr<TSSPIAuthenticator>()>;

}  // namespace kx
