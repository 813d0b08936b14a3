#pragma once
// The pages of the navigation's sections: each page's library registers a factory for its
// section; the main window makes a page on its first selection and keeps it to the end. A
// section without a factory shows a placeholder.

#include <QWidget>
#include <functional>
#include <memory>

namespace kx {

class MainForm;

using PageFactory = std::function<std::unique_ptr<QWidget>(MainForm& main)>;

// Replaces the section's factory (an empty one removes it).
void RegisterPageFactory(int section, PageFactory factory);
const PageFactory* FindPageFactory(int section);

}  // namespace kx
