#include "tests/support/console/qt_test_runner.h"

#include <stdlib.h>

#include <QApplication>
#include <QStringList>
#include <QStyleFactory>
#include <QtTest>
#include <filesystem>
#include <map>
#include <string>

#include "tests/support/temp_dir.h"

namespace kx::test {

namespace {

std::map<std::string, QtTestFactory>& Registered() {
  static std::map<std::string, QtTestFactory> tests;
  return tests;
}

}  // namespace

int RegisterQtTest(const char* name, QtTestFactory factory) {
  Registered().emplace(name, std::move(factory));
  return 0;
}

}  // namespace kx::test

// Usage: <program> [TestClass ...] [-- QtTest options]. Without class names, every class runs.
int main(int argc, char** argv) {
  // Private configuration, data and runtime folders: a test never reads or changes the user's
  // own settings, and two test programs never share files.
  kx::test::TempDir xdg;
  for (const char* name : {"config", "data", "runtime", "cache"}) {
    std::filesystem::create_directories(xdg / name);
    std::filesystem::permissions(xdg / name, std::filesystem::perms::owner_all);
  }
  setenv("XDG_CONFIG_HOME", (xdg / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (xdg / "data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (xdg / "runtime").c_str(), 1);
  setenv("XDG_CACHE_HOME", (xdg / "cache").c_str(), 1);
  if (getenv("KX_QT_DISPLAY") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);

  QStringList selected;
  QStringList qtest_args{QString::fromLocal8Bit(argv[0])};
  bool options = false;
  for (int i = 1; i < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    if (arg == "--") {
      options = true;
    } else if (options || arg.startsWith('-')) {
      options = true;
      qtest_args << arg;
    } else {
      selected << arg;
    }
  }

  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  int failures = 0;
  for (const auto& [name, factory] : kx::test::Registered()) {
    if (!selected.isEmpty() && !selected.contains(QString::fromStdString(name))) continue;
    const std::unique_ptr<QObject> test = factory();
    failures += QTest::qExec(test.get(), qtest_args);
  }
  return failures == 0 ? 0 : 1;
}
