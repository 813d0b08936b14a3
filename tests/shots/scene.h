#pragma once
// A scene: a console window set up in a known state, rendered to <name>.png.

#include <QWidget>
#include <functional>
#include <memory>

namespace kx::shots {

using SceneFactory = std::function<std::unique_ptr<QWidget>()>;
// A step once the window is on screen, such as opening one of its menus. Pop-ups open then are
// drawn over the window at their place in the picture.
using SceneShown = std::function<void(QWidget& window)>;

int RegisterScene(const char* name, int language, SceneFactory factory, SceneShown shown = {});

}  // namespace kx::shots

#define KX_SCENE(name, language, factory) \
  [[maybe_unused]] static const int kx_scene_##name = ::kx::shots::RegisterScene(#name, language, factory)
#define KX_SCENE_SHOWN(name, language, factory, shown) \
  [[maybe_unused]] static const int kx_scene_##name = ::kx::shots::RegisterScene(#name, language, factory, shown)
