#pragma once
// A scene: a console window set up in a known state, rendered to <name>.png.

#include <QWidget>
#include <functional>
#include <memory>

namespace kx::shots {

using SceneFactory = std::function<std::unique_ptr<QWidget>()>;

int RegisterScene(const char* name, int language, SceneFactory factory);

}  // namespace kx::shots

#define KX_SCENE(name, language, factory) \
  [[maybe_unused]] static const int kx_scene_##name = ::kx::shots::RegisterScene(#name, language, factory)
