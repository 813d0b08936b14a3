/*
 * Keeps pre-login and session handlers in separate maps, the first keyed by the full code and the
 * second by the masked one. Adding a code again replaces its earlier route.
 */
#include "server/handlers/route_table.h"

namespace kx {

void RouteTable::AddPreLogin(std::uint32_t code, RequestHandler handler) { pre_login_[code] = std::move(handler); }

void RouteTable::AddSession(std::uint32_t code, RequestHandler handler, bool answers, StoresHold stores) {
  session_[code & kRequestCodeMask] = SessionRoute{std::move(handler), answers, stores};
}

const RequestHandler* RouteTable::FindPreLogin(std::uint32_t code) const {
  const auto it = pre_login_.find(code);
  return it == pre_login_.end() ? nullptr : &it->second;
}

const SessionRoute* RouteTable::FindSession(std::uint32_t code) const {
  const auto it = session_.find(code & kRequestCodeMask);
  return it == session_.end() ? nullptr : &it->second;
}

bool RouteTable::HoldsStores(std::uint32_t code) const {
  if (FindPreLogin(code) != nullptr) return true;
  const SessionRoute* route = FindSession(code);
  // An unknown code counts as holding, so the dispatcher refuses it under the lock.
  return route == nullptr || route->stores == StoresHold::Shared;
}

}  // namespace kx
