// Renders the console's scenes to PNG files and reports texts that do not fit their widgets.
// Usage: kx_admin_shots <output folder> [scene ...]

#include <stdlib.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTabBar>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "console/base/language_switch.h"
#include "console/base/shortcut_names.h"
#include "tests/shots/scene.h"
#include "tests/support/temp_dir.h"

namespace kx::shots {

namespace {

struct Scene {
  int language;
  SceneFactory factory;
  SceneShown shown;
};

std::map<std::string, Scene>& Scenes() {
  static std::map<std::string, Scene> scenes;
  return scenes;
}

// The width a button needs to show its text whole. A push button's size hint also carries the
// style's smallest width for text buttons, which a deliberately narrow button ("<", ">") lacks
// without cutting anything: for those, the text, the icon and the style's margins.
int NeededWidth(const QAbstractButton& button) {
  const auto* push = qobject_cast<const QPushButton*>(&button);
  if (push == nullptr || push->menu() != nullptr) return button.sizeHint().width();
  const QStyle& style = *button.style();
  // As the style measures a push button's contents: one button margin, a frame on either side.
  int width = button.fontMetrics().size(Qt::TextShowMnemonic, button.text()).width() +
              style.pixelMetric(QStyle::PM_ButtonMargin, nullptr, &button) +
              2 * style.pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &button);
  if (!button.icon().isNull()) width += button.iconSize().width() + 4;
  return width;
}

// Texts wider than the room their widget has are cut off on screen.
int ReportClippedTexts(const std::string& scene, QWidget& window) {
  int clipped = 0;
  const auto report = [&](QWidget* widget, const QString& text) {
    std::fprintf(stderr, "%s: \"%s\" (%s) does not fit\n", scene.c_str(), qPrintable(text),
                 qPrintable(widget->objectName()));
    ++clipped;
  };
  for (QWidget* widget : window.findChildren<QWidget*>()) {
    if (!widget->isVisible()) continue;
    if (auto* label = qobject_cast<QLabel*>(widget); label != nullptr && !label->wordWrap()) {
      if (label->width() < label->minimumSizeHint().width()) report(label, label->text());
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget); button != nullptr && !button->text().isEmpty()) {
      if (button->width() < NeededWidth(*button)) report(button, button->text());
    } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
      if (box->width() < box->fontMetrics().horizontalAdvance(box->title())) report(box, box->title());
    }
  }
  return clipped;
}

// The window's picture with every open pop-up (menus) drawn over it where it stands on screen;
// the picture grows where a pop-up reaches beyond the window.
QImage Picture(QWidget& window) {
  const QPoint origin = window.mapToGlobal(QPoint(0, 0));
  QRect area(QPoint(0, 0), window.size());
  std::vector<QWidget*> popups;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top != &window && top->isVisible() && top->windowType() == Qt::Popup) {
      popups.push_back(top);
      area |= QRect(top->mapToGlobal(QPoint(0, 0)) - origin, top->size());
    }
  }
  QImage picture(area.size(), QImage::Format_ARGB32);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.drawPixmap(-area.topLeft(), window.grab());
  for (QWidget* popup : popups)
    painter.drawPixmap(popup->mapToGlobal(QPoint(0, 0)) - origin - area.topLeft(), popup->grab());
  return picture;
}

// Dates, times and sizes follow the user's locale: a German scene renders under the German
// locale, the others under the one the program was started with. False when the German locale
// is not installed (scripts/install-deps.sh generates it).
bool UseLocaleOf(int language) {
  static const std::string started_with = [] {
    const char* locale = std::setlocale(LC_ALL, nullptr);
    return std::string(locale != nullptr ? locale : "C");
  }();
  if (language != 2) {
    std::setlocale(LC_ALL, started_with.c_str());
    QLocale::setDefault(QLocale::system());
    return true;
  }
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

}  // namespace

int RegisterScene(const char* name, int language, SceneFactory factory, SceneShown shown) {
  Scenes().emplace(name, Scene{language, std::move(factory), std::move(shown)});
  return 0;
}

}  // namespace kx::shots

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <output folder> [scene ...]\n", argv[0]);
    return 2;
  }
  // A temporary home: the scenes never read or change the user's settings.
  kx::test::TempDir home;
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  std::filesystem::create_directory(home / "runtime");
  std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
  // The web view scenes: Chromium refuses to run as root with its sandbox, and Xvfb has no GPU.
  if (geteuid() == 0) setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu", 1);
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  // The title kx_admin gives itself, which the wait window and the About box show.
  QApplication::setApplicationDisplayName("Kelvane Server Manager 16");
  // As in kx_admin, menus name their keys in the console's language ("Alt+Enter", "Alt+Eingabe").
  const kx::ShortcutNames shortcut_names;
  const QString output = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(output);
  int failures = 0;
  for (const auto& [name, scene] : kx::shots::Scenes()) {
    bool wanted = argc == 2;
    for (int i = 2; i < argc; ++i) wanted = wanted || name == argv[i];
    if (!wanted) continue;
    kx::LanguageSwitch::Instance().Apply(scene.language);
    if (!kx::shots::UseLocaleOf(scene.language)) {
      std::fprintf(stderr, "%s: the locale de_DE.UTF-8 is not installed\n", name.c_str());
      ++failures;
    }
    QCoreApplication::processEvents();
    std::unique_ptr<QWidget> window = scene.factory();
    window->show();
    QCoreApplication::processEvents();
    if (scene.shown) {
      scene.shown(*window);
      QCoreApplication::processEvents();
    }
    failures += kx::shots::ReportClippedTexts(name, *window);
    const QString file = output + "/" + QString::fromStdString(name) + ".png";
    const QImage picture = kx::shots::Picture(*window);
    // Pop-ups close with their window's scene.
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->windowType() == Qt::Popup) top->hide();
    }
    if (!picture.save(file)) {
      std::fprintf(stderr, "%s: cannot write %s\n", name.c_str(), qPrintable(file));
      ++failures;
    }
    std::printf("%s\n", qPrintable(file));
  }
  return failures == 0 ? 0 : 1;
}
