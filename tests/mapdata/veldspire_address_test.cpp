// The one-line and labelled text forms of an address.
#include "mapdata/veldspire_address.h"

#include <gtest/gtest.h>

#include <string>

using namespace VeldspireCore;

namespace {

// Fills the fields that the full-address test prints and leaves Island and SubAdminArea empty,
// which is why the labelled form of this address shows neither.
Address Ely() {
  Address address;
  address.Building = String("12");
  address.Feature = String("Town Museum");
  address.Street = String("Mill Lane");
  address.SubLocality = String("Newtown");
  address.Locality = String("Ely");
  address.AdminArea = String("England");
  address.Country = String("United Kingdom");
  address.PostCode = String("CB7 4AA");
  return address;
}

TEST(AddressTest, TextFormsOfAFullAddress) {
  const Address ely = Ely();
  // Longitude comes first: 0.1218 is printed with E and 52.2053 with N.
  const PointFP location(0.1218, 52.2053);
  // The short form drops the admin area and country. The feature and sub-locality are missing from
  // both one-line forms because the building and locality are set.
  EXPECT_EQ(ely.ToString(false).CreateUtf8String(), "12, Mill Lane, Ely, CB7 4AA");
  EXPECT_EQ(ely.ToString(true).CreateUtf8String(), "12, Mill Lane, Ely, England, United Kingdom, CB7 4AA");
  EXPECT_EQ(ely.ToString(true, &location).CreateUtf8String(),
            "(0.121800E,52.205300N), 12, Mill Lane, Ely, England, United Kingdom, CB7 4AA");
  EXPECT_EQ(ely.ToStringWithLabels().CreateUtf8String(),
            "building=12, feature=Town Museum, street=Mill Lane, sub-locality=Newtown, locality=Ely, "
            "admin-area=England, country=United Kingdom, postcode=CB7 4AA");

  // Without building and locality the feature and the sub-locality stand in.
  Address partial = ely;
  // Clearing the two fields makes the one-line form fall back to "Town Museum" and "Newtown", each
  // in the place of the field it replaces.
  partial.Building.Clear();
  partial.Locality.Clear();
  EXPECT_EQ(partial.ToString(false).CreateUtf8String(), "Town Museum, Mill Lane, Newtown, CB7 4AA");
}

TEST(AddressTest, EdgeCasesOfTheTextForms) {
  struct Case {
    const char* name;
    Address address;
    bool full;
    // Decides whether the location's address or a null pointer is passed, so a row can tell a
    // missing location from one at 0, 0.
    bool hasLocation;
    PointFP location;
    const char* oneLine;
    // The labelled form takes no location, so a row with a location and an empty address still
    // expects an empty text here.
    const char* labelled;
  };
  Address commas;
  // Commas inside a value are not escaped, so the text forms cannot be split back into fields
  // reliably.
  commas.Street = String("High Street, North");
  commas.Island = String("Isle of Ely, the");
  Address islandAndCounty;
  islandAndCounty.Island = String("Wight");
  islandAndCounty.SubAdminArea = String("Hampshire");
  Address shortForm;
  shortForm.AdminArea = String("England");
  shortForm.Country = String("United Kingdom");
  Address buildingAndFeature;
  buildingAndFeature.Building = String("7");
  buildingAndFeature.Feature = String("Cathedral");
  // The sign of a coordinate becomes a letter: -3.5 prints as 3.500000W. Zero counts as east and
  // north, and negative zero must print without a minus sign.
  const Case cases[] = {
      {"empty", Address(), true, false, {}, "", ""},
      {"empty with a location", Address(), false, true, {-3.5, -0.25}, "(3.500000W,0.250000S)", ""},
      {"equator and prime meridian", Address(), true, true, {0.0, 0.0}, "(0.000000E,0.000000N)", ""},
      {"negative zero", Address(), true, true, {-0.0, -0.0}, "(0.000000E,0.000000N)", ""},
      {"commas copied unchanged",
       commas,
       true,
       false,
       {},
       "High Street, North",
       "street=High Street, North, island=Isle of Ely, the"},
      {"island and county never in one line",
       islandAndCounty,
       true,
       false,
       {},
       "",
       "island=Wight, sub-admin-area=Hampshire"},
      {"short form leaves out admin area and country",
       shortForm,
       false,
       false,
       {},
       "",
       "admin-area=England, country=United Kingdom"},
      {"building hides the feature",
       buildingAndFeature,
       false,
       true,
       {1, 2},
       "(1.000000E,2.000000N), 7",
       "building=7, feature=Cathedral"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.address.ToString(c.full, c.hasLocation ? &c.location : nullptr).CreateUtf8String(), c.oneLine)
        << c.name;
    EXPECT_EQ(c.address.ToStringWithLabels().CreateUtf8String(), c.labelled) << c.name;
  }
}

}  // namespace
