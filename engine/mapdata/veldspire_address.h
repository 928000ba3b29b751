// Address: the engine's structured postal address, ten text parts from the
// building up to the country, plus the post code, with its one-line and
// labelled text forms.
#pragma once

#include "base/veldspire_point.h"
#include "base/veldspire_string.h"

namespace VeldspireCore {

class Address {
 public:
  // Empties every part.
  void Clear() {
    for (String* part : {&Building, &Feature, &Street, &SubLocality, &Locality, &Island, &SubAdminArea, &AdminArea,
                         &Country, &PostCode})
      part->Clear();
  }

  // The one-line form: the building (or, without one, the feature), the
  // street, the locality (or the sub-locality), with `full` the admin area
  // and the country, and the post code, separated by ", ". A location in
  // degrees (x longitude, y latitude), when given, leads as
  // "(0.121800E,52.205300N)".
  String ToString(bool full, const PointFP* location = nullptr) const;
  // Every part that is not empty as "label=value", in declared order,
  // separated by ", ".
  String ToStringWithLabels() const;

  String Building;
  String Feature;
  String Street;
  String SubLocality;
  String Locality;
  String Island;
  String SubAdminArea;
  String AdminArea;
  String Country;
  String PostCode;
};

}  // namespace VeldspireCore
