/*
 * Holds one process-wide map from section number to page factory, changed by registration and read
 * by lookup.
 */
#include "console/app/page_host.h"

#include <map>

namespace kx {

namespace {

std::map<int, PageFactory>& Factories() {
  static std::map<int, PageFactory> factories;
  return factories;
}

}  // namespace

void RegisterPageFactory(int section, PageFactory factory) {
  if (factory) {
    Factories()[section] = std::move(factory);
  } else {
    Factories().erase(section);
  }
}

const PageFactory* FindPageFactory(int section) {
  const auto found = Factories().find(section);
  // Points into the map, so erasing the section invalidates it.
  return found == Factories().end() ? nullptr : &found->second;
}

}  // namespace kx
