/*
 * Plays the server side of a Negotiate exchange from a fixed script. SetClientContext stores the
 * client's token, GetServerContext then compares it and writes the scripted reply, and
 * CheckUserName relies on that verdict, so the calls must come in this order.
 */
#include "tests/support/fake_sspi_authenticator.h"

#include "core/base/stream.h"
#include "core/base/text_case.h"
#include "core/base/ini_file.h"

namespace kx {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

void FakeSSPIAuthenticator::SetClientContext(Stream& stream) {
  client_token_.assign(std::size_t(stream.Remaining()), '\0');
  stream.ReadBuffer(client_token_.data(), client_token_.size());
}

bool FakeSSPIAuthenticator::GetServerContext(Stream& stream) {
  accepted_ = !client_token_.empty() && client_token_ == script_.accepted_client_token;
  const std::string& token = accepted_ ? script_.server_token : script_.rejected_server_token;
  stream.WriteBuffer(token.data(), token.size());
  return accepted_;
}

// A matching name is not enough: without an accepted token the answer is false. Outer blanks and
// letter case do not count, so " JDoe" matches "jdoe".
bool FakeSSPIAuthenticator::CheckUserName(std::string_view name, std::string_view domain) {
  checked_domain_ = std::string(domain);
  return accepted_ && SameTextAscii(Trim(name), Trim(script_.account_name));
}

SSPIAuthenticatorFactory MakeFakeSSPIFactory(FakeSSPIScript script) {
  return [script]() -> std::unique_ptr<TSSPIAuthenticator> { return std::make_unique<FakeSSPIAuthenticator>(script); };
}

}  // namespace kx
