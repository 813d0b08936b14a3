#pragma once
// Fills the %s and %d placeholders of a translated text in order ("%%" stands for '%'). Numbers
// are passed already as text, so nothing depends on the process locale.

#include <initializer_list>
#include <string>
#include <string_view>

namespace kx {

std::string FormatText(std::string_view format, std::initializer_list<std::string_view> args);

}  // namespace kx
