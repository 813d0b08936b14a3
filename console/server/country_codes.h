#pragma once
// The two-letter country codes of ISO 3166-1 that a certificate subject's country may take, and
// the one this system's locale names.

#include <QString>
#include <QStringList>

namespace kx {

// Every officially assigned code, sorted.
const QStringList& CountryCodes();
// The code's place in CountryCodes(); -1 when it is not listed (letter case counts).
int CountryIndex(const QString& code);
// The territory of the system's locale as its two-letter code; empty when the locale names none.
QString SystemCountryCode();

}  // namespace kx
