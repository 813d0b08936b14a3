/*
 * Checks a user's password with one PAM transaction per call. Domain and user become the account
 * name, and the password reaches the PAM modules through the Converse callback. One lock of the
 * process covers the transaction from its start to its end.
 */
#include "server/rest/pam_account_check.h"

#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/base/secure_string.h"
#include "core/base/text_case.h"
#include "core/base/wipe.h"
#include "server/core/base/server_options.h"
#include "server/rest/account_check_input.h"
#include "server/rest/kerberos_realms.h"

namespace kx {

namespace {

// The local static is built at the first call, and the language makes that thread-safe.
std::mutex& PamMutex() {
  static std::mutex mutex;
  return mutex;
}

// Wipes and frees the first count answers and the array.
void FreeAnswers(pam_response* answers, int count) {
  for (int i = 0; i < count; ++i) {
    if (answers[i].resp == nullptr) continue;
    // Must come before the free, since the text holds a copy of the password.
    SecureZero(answers[i].resp, std::strlen(answers[i].resp));
    std::free(answers[i].resp);
  }
  std::free(answers);
}

// Answers every hidden prompt with the password and every message with nothing. A visible
// prompt (a question this server cannot answer, such as a one-time code) fails the
// conversation. The responses belong to PAM, which frees them.
int Converse(int count, const pam_message** messages, pam_response** responses, void* data) {
  if (count <= 0 || count > PAM_MAX_NUM_MSG || messages == nullptr || responses == nullptr) return PAM_CONV_ERR;
  const auto* password = static_cast<const SecureString*>(data);
  // PAM releases the answers with free, hence calloc. The zeroed entries already are the empty
  // answers that messages need.
  auto* answers = static_cast<pam_response*>(std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
  if (answers == nullptr) return PAM_BUF_ERR;
  for (int i = 0; i < count; ++i) {
    const int style = messages[i]->msg_style;
    if (style == PAM_ERROR_MSG || style == PAM_TEXT_INFO) continue;
    if (style != PAM_PROMPT_ECHO_OFF) {
      // On failure the array is not handed over, so the answers filled before i are wiped and
      // freed here.
      FreeAnswers(answers, i);
      return PAM_CONV_ERR;
    }
    answers[i].resp = strndup(password->data(), password->size());
    if (answers[i].resp == nullptr) {
      FreeAnswers(answers, i);
      return PAM_BUF_ERR;
    }
  }
  *responses = answers;
  return PAM_SUCCESS;
}

}  // namespace

std::string PamAccountCheck::AccountName(std::string_view domain, std::string_view user) const {
  if (TrimBlanksView(domain).empty()) return std::string(user);
  return std::string(user) + "@" + RealmOfDomain(*options_, domain);
}

bool PamAccountCheck::checkWindowsAccount(std::string_view domain, std::string_view user,
                                          std::string_view password) noexcept {
  if (!AccountCheckable(domain, user, password)) return false;
  try {
    const std::string account = AccountName(domain, user);
    const SecureString secret(password);
    // PAM keeps the address of secret for its callbacks, so secret must outlive pam_end.
    const pam_conv conversation{Converse, const_cast<SecureString*>(&secret)};
    std::lock_guard lock(PamMutex());
    pam_handle_t* handle = nullptr;
    int status = pam_start(options_->PamService.c_str(), account.c_str(), &conversation, &handle);
    if (status != PAM_SUCCESS) {
      if (handle != nullptr) pam_end(handle, status);
      return false;
    }
    status = pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    // A right password alone is not enough: this call can still refuse the account, for instance
    // an expired one.
    if (status == PAM_SUCCESS) status = pam_acct_mgmt(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    // Runs on every path after a successful start, and passes the last status to the modules'
    // clean-up.
    pam_end(handle, status);
    return status == PAM_SUCCESS;
  } catch (...) {
    return false;
  }
}

}  // namespace kx
