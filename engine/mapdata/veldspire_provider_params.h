// TProviderParams: the engine's table of provider parameters, settings of
// online services by name ("mapbox/geocoding/permanent"). The framework
// engine owns it and sets it on the owning thread; every map database of
// the framework's data set refers to it weakly and reads it on whatever
// thread the database runs, so each access holds the table's own mutex.
#pragma once

#include <map>
#include <mutex>
#include <string>

namespace VeldspireCore {

class TProviderParams {
 public:
  // A non-empty value inserts or replaces the entry; an empty value erases
  // it.
  void Set(const std::string& key, const std::string& value);
  // The value of the key, empty when there is none.
  std::string Value(const std::string& key) const;
  // Whether the key is present.
  bool Contains(const std::string& key) const;
  size_t Size() const;

 private:
  mutable std::mutex m_mutex;
  std::map<std::string, std::string> m_values;
};

}  // namespace VeldspireCore
