// The text forms of an address.
#include "mapdata/veldspire_address.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace VeldspireCore {

namespace {

// The largest size_t, so no count of parts can exceed this limit.
constexpr size_t KNoItemLimit = std::numeric_limits<size_t>::max();

}  // namespace

// Island and SubAdminArea never appear in this form, whatever `full` is; only ToStringWithLabels
// gives them.
String Address::ToString(bool full, const PointFP* location) const {
  String result;
  size_t count = 0;
  const Text noLabel;
  if (location) {
    // The letter carries the sign, so the number is printed as its absolute value: x = -0.1218
    // gives "0.121800W". Zero counts as E or N.
    result = String(fmt::format("({:.6f}{},{:.6f}{})", std::fabs(location->x), location->x < 0 ? 'W' : 'E',
                                std::fabs(location->y), location->y < 0 ? 'S' : 'N'));
    // The coordinates already stand in the result as its first item, so the next part must be
    // counted as a later one to get its separator.
    count = 1;
  }
  result.AppendCommaSeparated(noLabel, Building.IsEmpty() ? Feature : Building, count, KNoItemLimit);
  result.AppendCommaSeparated(noLabel, Street, count, KNoItemLimit);
  result.AppendCommaSeparated(noLabel, Locality.IsEmpty() ? SubLocality : Locality, count, KNoItemLimit);
  if (full) {
    result.AppendCommaSeparated(noLabel, AdminArea, count, KNoItemLimit);
    result.AppendCommaSeparated(noLabel, Country, count, KNoItemLimit);
  }
  result.AppendCommaSeparated(noLabel, PostCode, count, KNoItemLimit);
  return result;
}

String Address::ToStringWithLabels() const {
  // The values are references to this address's own members, so no text is copied into the table;
  // the order of the rows is the order of the output.
  const struct {
    const char16_t* label;
    const String& value;
  } parts[] = {{u"building", Building},
               {u"feature", Feature},
               {u"street", Street},
               {u"sub-locality", SubLocality},
               {u"locality", Locality},
               {u"island", Island},
               {u"sub-admin-area", SubAdminArea},
               {u"admin-area", AdminArea},
               {u"country", Country},
               {u"postcode", PostCode}};
  String result;
  size_t count = 0;
  for (const auto& part : parts) result.AppendCommaSeparated(Text(part.label), part.value, count, KNoItemLimit);
  return result;
}

}  // namespace VeldspireCore
