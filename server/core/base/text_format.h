#pragma once
// Fills a translated pattern: each "%s" or "%d" takes the next argument in order, "%%" gives
// "%". Missing arguments leave the rest empty, extra ones are ignored, and the arguments are
// never read as patterns. Numbers are passed already as text, so nothing depends on the
// process locale.

#include <initializer_list>
#include <string>
#include <string_view>

namespace kx {

std::string FormatText(std::string_view format, std::initializer_list<std::string_view> args);

}  // namespace kx
