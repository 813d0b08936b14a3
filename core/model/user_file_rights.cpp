// Preparing a database document for the user it is about to be sent to.
#include "core/base/date_time.h"
#include "core/base/exceptions.h"
#include "core/model/effective_rights.h"
#include "core/model/file_object.h"
#include "core/model/policy.h"
#include "core/model/user.h"
#include "core/storage/document/pass_file.h"

namespace kx {

void TKVLUserObject::SetRightsOnFile(TKVLFileObject& file, const TKVLPolicyObject& default_policy,
                                     const std::function<bool(std::string_view)>& group_enabled) const {
  if (!file.FileData) throw Exception("The database \"" + file.Name() + "\" is not open.");
  TDocumentSession session;
  session.user_name = Name();
  session.auth_type = AuthType;
  session.file_id = file.ID();
  session.log_access = file.LogAccess;
  session.reason_delete = file.ReasonDelete;
  PutRightsIntoDocument(*file.FileData, file.AccessUsers, PrincipalOf(*this), group_enabled, default_policy, session);
  RecordOpenUser(file.RWUsers, ID(), FileOpenTime);
}

}  // namespace kx
