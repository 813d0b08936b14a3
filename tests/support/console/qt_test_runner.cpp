#include "tests/support/console/qt_test_runner.h"

#include <stdlib.h>

#include <QApplication>
#include <QStringList>
#include <QStyleFactory>
#include <QtTest>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace kx::test {

namespace {

std::map<std::string, QtTestFactory>& Registered() {
  static std::map<std::string, QtTestFactory> tests;
  return tests;
}

// The failure reports of one class's text log: each "FAIL!" line and its detail lines up to the
// location, so that the end of a long run repeats what failed.
std::string FailureReports(const std::string& log) {
  std::istringstream lines(log);
  std::string line;
  std::string reports;
  bool inside = false;
  while (std::getline(lines, line)) {
    if (line.starts_with("FAIL!") || line.starts_with("XPASS")) inside = true;
    else if (inside && !line.starts_with("   ")) inside = false;
    if (inside) reports += line + "\n";
  }
  return reports;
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
  bool own_output = false;
  for (int i = 1; i < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    if (arg == "--") {
      options = true;
    } else if (options || arg.startsWith('-')) {
      options = true;
      own_output = own_output || arg == "-o";
      qtest_args << arg;
    } else {
      selected << arg;
    }
  }

  // A class named here but not registered (renamed, or its file left out) fails the run rather than
  // passing with nothing run.
  for (const QString& name : selected) {
    if (!kx::test::Registered().contains(name.toStdString())) {
      std::cerr << "No test class " << name.toStdString() << " in this program\n";
      return 1;
    }
  }

  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  // Unless the caller chose the outputs, each class also writes a text log that the summary reads.
  const std::filesystem::path log_file = xdg / "class.log";
  if (!own_output) {
    qtest_args << "-o" << QString::fromStdString(log_file.string()) + ",txt" << "-o" << "-,txt";
  }
  int failures = 0;
  std::string reports;
  for (const auto& [name, factory] : kx::test::Registered()) {
    if (!selected.isEmpty() && !selected.contains(QString::fromStdString(name))) continue;
    const std::unique_ptr<QObject> test = factory();
    const int failed = QTest::qExec(test.get(), qtest_args);
    failures += failed;
    if (failed != 0 && !own_output) reports += kx::test::FailureReports(kx::test::ReadFileBytes(log_file));
  }
  if (!reports.empty()) std::cout << "\n********* Failures of this program *********\n" << reports << std::flush;
  return failures == 0 ? 0 : 1;
}
