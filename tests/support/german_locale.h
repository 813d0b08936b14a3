#pragma once
// The German locale, whose decimal separator is ',', for tests that prove number and date text
// does not follow the process locale. The installer generates de_DE.UTF-8.

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace kx::test {

inline constexpr const char* kGermanLocale = "de_DE.UTF-8";

// Switches the process locale to German for its lifetime, then back to the one before.
class ScopedGermanLocale {
public:
  ScopedGermanLocale() {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    previous_ = previous != nullptr ? previous : "C";
    active_ = std::setlocale(LC_ALL, kGermanLocale) != nullptr;
  }
  ~ScopedGermanLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
  ScopedGermanLocale(const ScopedGermanLocale&) = delete;
  ScopedGermanLocale& operator=(const ScopedGermanLocale&) = delete;

  // False when the locale is not installed; the process locale is then unchanged.
  bool Active() const { return active_; }

private:
  std::string previous_;
  bool active_ = false;
};

// A fixture whose every case runs under the German locale; its absence fails the case.
class GermanLocaleTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(locale_.Active()) << "locale " << kGermanLocale << " is not installed"; }

private:
  ScopedGermanLocale locale_;
};

}  // namespace kx::test
