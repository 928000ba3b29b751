// CThreadSafeIconList: a map's own icons, loaded at run time and shared by
// the map, its copies and every style compiled from it, on any thread.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "base/veldspire_string.h"

namespace VeldspireCore {

class CIcon;

// Icons in load order, at most one per name; every access holds the mutex.
class CThreadSafeIconList {
 public:
  // Replaces the icon of the same name, if any, by appending this one; a
  // null icon does nothing.
  void Load(std::unique_ptr<CIcon> icon);
  // Removes the icon of that name, if any.
  void Unload(const MString& name);
  // The icon whose name equals `name` exactly, or null. The lock is held
  // only for the search; the icon survives a later removal from the list.
  std::shared_ptr<CIcon> Find(const MString& name) const;

 private:
  mutable std::mutex m_mutex;
  std::vector<std::shared_ptr<CIcon>> m_icons;
};

}  // namespace VeldspireCore
