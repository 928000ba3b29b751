/*
 * Guards a string map with one mutex held through each method, so separate calls, such as Contains
 * and then Value, may see different states.
 */
#include "mapdata/veldspire_provider_params.h"

namespace VeldspireCore {

void TProviderParams::Set(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (value.empty()) {
    // Empty values are never stored, so an empty result from Value always means an absent key.
    m_values.erase(key);
  } else {
    m_values.insert_or_assign(key, value);
  }
}

std::string TProviderParams::Value(const std::string& key) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto found = m_values.find(key);
  return found == m_values.end() ? std::string() : found->second;
}

bool TProviderParams::Contains(const std::string& key) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_values.count(key) != 0;
}

size_t TProviderParams::Size() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_values.size();
}

}  // namespace VeldspireCore
