// Route costs: the units in which every router prices roads and turns, the
// sentinels, and the saturating arithmetic that keeps a sum or a product of
// costs from wrapping round to a small (cheap) value.
#pragma once

#include <cstdint>

namespace VeldspireCore::Router {

// Forbidden or unreachable.
constexpr uint32_t KNoCost = 0xFFFFFFFF;
// The largest cost a search may reach; an arc that would take a search past
// it is not followed.
constexpr uint32_t KMaxSearchCost = 0xFFFFFFFE;
// A weight is cost units per metre: 2048 / speed in km/h.
constexpr uint32_t KWeightScale = 2048;
// Cost units of one second of travel (2048 / 3.6, rounded down).
constexpr uint32_t KCostPerSecond = 569;
// A forbidden entry of a signed weight table.
constexpr int32_t KForbiddenWeight = -1;

static_assert(KNoCost == uint32_t(KForbiddenWeight), "a forbidden weight reads as the forbidden cost");

// a × b in 64 bits, KNoCost when it does not fit in 32 bits.
constexpr uint32_t SaturatingProduct(uint32_t a, uint32_t b) noexcept {
  const uint64_t product = uint64_t(a) * b;
  return product >= KNoCost ? KNoCost : uint32_t(product);
}

// One 32-bit cost to which arc costs are added without wrapping: a
// forbidden arc, or a sum that reaches 2^32, gives KNoCost.
class TRouteCost {
 public:
  constexpr TRouteCost() noexcept = default;
  constexpr explicit TRouteCost(uint32_t cost) noexcept : m_cost(cost) {}

  constexpr TRouteCost& operator+=(uint32_t arcCost) noexcept {
    const uint64_t sum = uint64_t(m_cost) + arcCost;
    m_cost = (arcCost == KNoCost || sum > KNoCost) ? KNoCost : uint32_t(sum);
    return *this;
  }
  constexpr uint32_t Value() const noexcept { return m_cost; }
  friend constexpr bool operator==(const TRouteCost&, const TRouteCost&) = default;

 private:
  uint32_t m_cost = 0;
};

}  // namespace VeldspireCore::Router
