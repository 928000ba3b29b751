/*
 * Looks icons up by a linear search on their names under one mutex, handing out shared ownership.
 */
#include "graphics/veldspire_icon_list.h"

#include <algorithm>

#include "graphics/veldspire_icon.h"

namespace VeldspireCore {

namespace {

using TIconVector = std::vector<std::shared_ptr<CIcon>>;

// The iterator is valid only until the vector changes, so callers hold the mutex from the search
// through its last use.
TIconVector::const_iterator FindByName(const TIconVector& icons, const MString& name) {
  return std::find_if(icons.begin(), icons.end(),
                      [&](const std::shared_ptr<CIcon>& icon) { return icon->name == name; });
}

}  // namespace

void CThreadSafeIconList::Load(std::unique_ptr<CIcon> icon) {
  if (!icon) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  auto found = FindByName(m_icons, icon->name);
  // Loading a, b, then a again leaves b, a.
  if (found != m_icons.end()) m_icons.erase(found);
  m_icons.push_back(std::move(icon));
}

void CThreadSafeIconList::Unload(const MString& name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto found = FindByName(m_icons, name);
  if (found != m_icons.end()) m_icons.erase(found);
}

std::shared_ptr<CIcon> CThreadSafeIconList::Find(const MString& name) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto found = FindByName(m_icons, name);
  // The shared pointer is copied before the lock is released, so a concurrent Unload cannot
  // destroy the icon first.
  return found != m_icons.end() ? *found : nullptr;
}

}  // namespace VeldspireCore
