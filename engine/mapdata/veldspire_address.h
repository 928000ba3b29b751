// Address: the engine's structured postal address, ten text parts from the
// building up to the country, plus the post code.
#pragma once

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
