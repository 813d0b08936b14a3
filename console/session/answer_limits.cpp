/*
 * Guards the parse of a server's answer: CheckAnswerDocument looks up the caps of the request,
 * compares the size and then the element count, and throws a translated message at the first cap
 * broken. A request without caps passes unchecked. The document is only scanned, and no state is
 * kept between calls.
 */
#include "console/session/answer_limits.h"

#include <QCoreApplication>
#include <QLocale>

#include "core/base/exceptions.h"
#include "core/storage/protocol/request_codes.h"

namespace kx {

namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// A start tag's name begins with a letter, "_", ":" or a character beyond ASCII.
bool StartsName(char c) {
  // char may be signed, so a byte such as 0xC3 (the start of a UTF-8 letter) would compare as
  // negative without the cast.
  const auto byte = static_cast<unsigned char>(c);
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || byte == '_' || byte == ':' || byte >= 0x80;
}

}  // namespace

std::optional<AnswerLimits> AnswerLimitsFor(std::uint32_t request_code) {
  switch (request_code & kRequestCodeMask) {
    // Every list at once, or the users: a user is one element and one more per group it is in.
    case kRequestGetServerConfig:
    case kRequestGetClients: return AnswerLimits{64 * kMiB, 400'000};
    // A database brings one element per permission.
    case kRequestGetDatabases: return AnswerLimits{32 * kMiB, 400'000};
    case kRequestGetGroups: return AnswerLimits{32 * kMiB, 400'000};
    case kRequestGetAlerts: return AnswerLimits{16 * kMiB, 100'000};
    case kRequestGetServerInfo:
    case kRequestGetPolicies: return AnswerLimits{4 * kMiB, 10'000};
    default: return std::nullopt;
  }
}

std::size_t CountElements(std::string_view xml, std::size_t stop_after) {
  std::size_t count = 0;
  // The count ends at stop_after + 1 at most: with a bound of 10, a thousand "<u/>" give 11,
  // enough to show the bound is broken.
  for (std::size_t at = xml.find('<'); at != std::string_view::npos && count <= stop_after;
       at = xml.find('<', at + 1)) {
    // The size test covers a "<" that is the last character; "</", "<?" and "<!" fail StartsName.
    if (at + 1 < xml.size() && StartsName(xml[at + 1])) ++count;
  }
  return count;
}

void CheckAnswerDocument(std::uint32_t request_code, std::string_view document) {
  const std::optional<AnswerLimits> limits = AnswerLimitsFor(request_code);
  if (!limits) return;
  const QLocale locale;
  if (document.size() > limits->bytes) {
    throw Exception(
        QCoreApplication::translate("AnswerLimits",
                                    "The server's answer is larger than the console accepts (%1 bytes; at most %2).")
            .arg(locale.toString(static_cast<qulonglong>(document.size())),
                 locale.toString(static_cast<qulonglong>(limits->bytes)))
            .toStdString());
  }
  // The cap itself is allowed: 400,000 elements pass for the users list, 400,001 do not.
  if (CountElements(document, limits->elements) > limits->elements) {
    throw Exception(
        QCoreApplication::translate("AnswerLimits",
                                    "The server's answer holds more elements than the console accepts (at most %1).")
            .arg(locale.toString(static_cast<qulonglong>(limits->elements)))
            .toStdString());
  }
}

}  // namespace kx
