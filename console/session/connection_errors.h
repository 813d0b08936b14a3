#pragma once
// The console's own words for a connection that could not be made. The protocol client (shared
// with the servers) says in English what failed ("Cannot connect to 10.0.0.5: Connection
// refused"); the console shows it in its language, the system's reason included where it is one
// of the common ones. A text of another form stays as it is.

#include <QString>
#include <string>

namespace kx {

QString ConnectionErrorText(const std::string& error);

}  // namespace kx
