// TStoredProfileRouter: the part shared by the routers over graphs that a
// map stores once per route profile (the contraction-hierarchy and the
// turn-expanded hierarchy routers). It offers the stored profiles as its
// built-in profiles, makes the router of the selected one when it is
// selected and passes every route to it.
//
// TInput is the record of one database in use, with the stored profiles in
// its `Profiles` (each with its `Profile`); TForProfile is the router of one
// profile. The members that use TForProfile are defined in
// veldspire_stored_profile_router_impl.h and instantiated once, beside the
// router of one profile.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "routing/veldspire_router.h"

namespace VeldspireCore {
namespace Router {

template <class TInput, class TForProfile>
class TStoredProfileRouter : public CRouter {
 public:
  using TInputInfo = TInput;
  using TProfileInfo = typename decltype(TInput::Profiles)::value_type;

  ~TStoredProfileRouter() override;

  void CalculateRoute(const RoutePointInternal& start, const RoutePointInternal& end, bool snapToNearestJunction,
                      uint64_t* routeCost, RouteCreationData* statistics) override;
  void AppendRoute(Route& route) override;
  void AppendRouteGeometry(Contour& contour, std::vector<TArcAndDirection>* arcs,
                           const LRPoint* locationReference) override;
  void ClearRoute() override;
  bool CanSetProfile() override { return false; }
  uint64_t BuiltInProfileCount() override { return m_inputs.empty() ? 0 : m_inputs.front().Profiles.size(); }
  const RouteProfile* BuiltInProfile(uint64_t index) override {
    return index < BuiltInProfileCount() ? &m_inputs.front().Profiles[index].Profile : nullptr;
  }
  // Keeps the current router (and its caches) for the selected index;
  // KErrorNotFound, changing nothing, for an index beyond the profiles. The
  // selection stays as it was when the new profile's router cannot be made.
  void SetBuiltInProfile(uint64_t index) override;
  uint64_t BuiltInProfileIndex() const override { return m_profileIndex; }
  bool HandlesTrafficInfo() override { return false; }
  bool DrivingSideKnown() override;

  const std::vector<TInput>& Inputs() const noexcept { return m_inputs; }
  // The router of the selected profile.
  TForProfile& Current() const noexcept { return *m_current; }

 protected:
  using CRouter::CRouter;
  // The router of stored profile `index`, which exists.
  virtual std::unique_ptr<TForProfile> MakeRouter(uint64_t index) = 0;

  std::vector<TInput> m_inputs;
  std::unique_ptr<TForProfile> m_current;
  uint64_t m_profileIndex = 0;
};

}  // namespace Router
}  // namespace VeldspireCore
