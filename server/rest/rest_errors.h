#pragma once
// The REST API's error classes: each carries the HTTP status its answer gets; the message is
// the text the client reads. Every other exception answers 500.

#include <string>

#include "core/base/exceptions.h"

namespace kx {

class EKXRestError : public Exception {
public:
  EKXRestError(int status, const std::string& message) : Exception(message), status_(status) {}
  int Status() const { return status_; }

private:
  int status_;
};

#define KX_REST_ERROR(name, status)                                                \
  class name : public EKXRestError {                                               \
  public:                                                                          \
    explicit name(const std::string& message) : EKXRestError(status, message) {} \
  };

KX_REST_ERROR(EKXBadRequest, 400)
KX_REST_ERROR(EKXNotAuthorized, 401)
KX_REST_ERROR(EKXForbidden, 403)
KX_REST_ERROR(EKXNotFound, 404)
KX_REST_ERROR(EKXTwoFactorNotActivated, 459)
KX_REST_ERROR(EKXTwoFactorCodeRequired, 460)
KX_REST_ERROR(EKXNotImplemented, 501)
KX_REST_ERROR(EKXInternal, 500)

#undef KX_REST_ERROR

}  // namespace kx
