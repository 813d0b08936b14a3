#pragma once
// The console's test programs: one per library, holding every QtTest class of its *_test.cpp
// files. Each file registers its classes with KX_QTEST; the runner's main builds one
// QApplication and runs them all (or the ones named on the command line).

#include <QObject>
#include <functional>
#include <memory>

namespace kx::test {

using QtTestFactory = std::function<std::unique_ptr<QObject>()>;

// Adds a test class to the program; returns a value only so that it can initialise a static.
int RegisterQtTest(const char* name, QtTestFactory factory);

}  // namespace kx::test

#define KX_QTEST(Class)                                                              \
  [[maybe_unused]] static const int kx_qtest_registered_##Class =                  \
      ::kx::test::RegisterQtTest(#Class, [] { return std::make_unique<Class>(); })
