#pragma once
// What a completed log-in records on the user and the session (LoginService::CompleteLogin, which
// HandlerServices::CompleteLogin forwards to).

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/base/key_types.h"
#include "core/storage/document/database_types.h"

namespace kx {

class TKXContext;

struct TLoginCompletion {
  std::uint32_t client_type = 0;                 // the session's FClientType
  bool control_panel = false;                    // a console log-in
  std::optional<TAuthenticationType> auth_type;  // the user's AuthType; unchanged when empty
  std::optional<TKey256> key;                    // the user's Key (wipes itself); unchanged when empty
  // The user's other sessions that the duplicate-log-in rule displaces.
  std::vector<std::shared_ptr<TKXContext>> drops;

  TLoginCompletion() = default;
  TLoginCompletion(const TLoginCompletion&) = delete;
  TLoginCompletion& operator=(const TLoginCompletion&) = delete;
  TLoginCompletion(TLoginCompletion&&) = default;
  TLoginCompletion& operator=(TLoginCompletion&&) = default;
};

}  // namespace kx
