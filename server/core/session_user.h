#pragma once
// What the session layer needs of a logged-in user. The object model's user class provides it;
// until then tests give a stub. Sessions hold users by shared ownership, so deleting or
// reloading a user never leaves a session with a dangling reference.

#include <string>

namespace kx {

class SessionUser {
public:
  virtual ~SessionUser() = default;
  virtual std::string ID() const = 0;
  virtual std::string UserName() const = 0;
  virtual bool Disabled() const = 0;
  // The super administrator or a server administrator.
  virtual bool IsAdmin() const = 0;
  // The user's current log-in came through the console.
  virtual bool ControlPanel() const = 0;
  // The database file the user has open ("" when none).
  virtual std::string CurrentFile() const = 0;
};

}  // namespace kx
