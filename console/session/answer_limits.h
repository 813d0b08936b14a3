#pragma once
// What the console takes from a server before it reads an administration document: per request,
// a cap on the document's size (inflated, as it arrived) and on the number of its elements. Both
// are checked before the document is parsed, so that neither the parse nor the objects built
// from its elements can grow past them. They stand far above what a real server sends (tens of
// thousands of users, databases and groups), and far below what a connection could bring: a
// compressed answer of a few kilobytes inflates to 128 MiB of tiny elements, each of which
// would become an object of about a kilobyte. Anyone between console and server can send that
// over a plain connection.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kx {

struct AnswerLimits {
  std::size_t bytes = 0;
  std::size_t elements = 0;
};

// The caps of the answer to a request whose answer carries an administration document (users,
// groups, databases, notifications, policies, server information, everything); nothing for
// the other requests.
std::optional<AnswerLimits> AnswerLimitsFor(std::uint32_t request_code);

// The number of elements in an XML text, counted without parsing it: every "<" that opens a
// start tag (comments, declarations and CDATA sections may count a few too many). Counting stops
// once it passes stop_after.
std::size_t CountElements(std::string_view xml, std::size_t stop_after);

// Raises an Exception that says what was refused when the document of the answer to
// request_code breaks its caps.
void CheckAnswerDocument(std::uint32_t request_code, std::string_view document);

}  // namespace kx
