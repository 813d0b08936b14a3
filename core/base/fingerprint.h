#pragma once
#include <string>

namespace kx {

// A new object identifier: a random GUID as upper-case hexadecimal with dashes, no braces
// (36 characters, 8-4-4-4-12). Raises kx::Exception when the random generator fails.
std::string CreateFingerPrint();

}  // namespace kx
