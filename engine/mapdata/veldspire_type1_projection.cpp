// The projection table of a VDM1 file: the projection record's types, the
// projection made from each and its descriptive name.
#include <cstring>
#include <map>
#include <string>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "mapdata/veldspire_type1_projection.h"

namespace VeldspireCore {

// Turns the projection table of an open map file into a Projection object, its parameter text and
// a readable name. ReadProjection seeks to the table, reads a 32-bit type and branches on it; each
// branch builds the projection from the parameters or text that follow, or from a fixed
// definition. The database's members are written only after the final bounds check, so a table
// that is absent, refused or faulty leaves them as they were. Most branches give the name
// themselves; a definition text that equals none of the known ones gets it from
// ProjectionNameFromParameters, which looks its identifier up in the static map.
const std::map<std::string, std::string>& TheProjectionNameMap() {
  // Built on the first call and kept until the program ends, so callers may hold the reference. An
  // initializer list with a repeated key keeps just one entry without any error, so check that a
  // new identifier is not there yet.
  static const std::map<std::string, std::string> names = {
      {"merc", "Mercator"},
      {"cea", "Equal Area Cylindrical"},
      {"eqc", "Equidistant Cylindrical (Plate Carree)"},
      {"eqearth", "Equal Earth"},
      {"mill", "Miller Cylindrical"},
      {"bipc", "Bipolar Conic of Western Hemisphere"},
      {"calcofi", "California Cooperative Oceanic Fisheries Investigations Lines/Stations"},
      {"cc", "Central Cylindrical"},
      {"comill", "Compact Miller"},
      {"fouc_s", "Foucaut Sinusoidal"},
      {"gall", "Gall Stereographic"},
      {"gs48", "Mod. Stereographics of 48 U.S."},
      {"gs50", "Mod. Stereographics of 50 U.S."},
      {"healpix", "HEALPix"},
      {"rhealpix", "rHEALPix"},
      {"igh", "Interrupted Goode Homolosine"},
      {"isea", "Icosahedral Snyder Equal Area"},
      {"krovak", "Krovak"},
      {"lee_os", "Lee Oblated Stereographic"},
      {"mil_os", "Miller Oblated Stereographic"},
      {"patterson", "Patterson"},
      {"somerc", "Swiss Oblique Mercator"},
      {"wag7", "Wagner VII"},
      {"tmerc", "Transverse Mercator"},
      {"tcc", "Transverse Central Cylindrical"},
      {"tcea", "Transverse Cylindrical Equal Area"},
      {"cass", "Cassini (Cassini-Soldner)"},
      {"sinu", "Sinusoidal (Sanson-Flamsteed)"},
      {"moll", "Mollweide"},
      {"robin", "Robinson"},
      {"eck1", "Eckert I"},
      {"eck2", "Eckert II"},
      {"eck3", "Eckert III"},
      {"eck4", "Eckert IV"},
      {"eck5", "Eckert V"},
      {"eck6", "Eckert VI"},
      {"goode", "Goode Homolosine"},
      {"hatano", "Hatano Asymmetrical Equal Area"},
      {"mbtfpp", "McBride-Thomas Flat-Polar Parabolic"},
      {"mbtfpq", "McBryde-Thomas Flat-Polar Quartic"},
      {"mbtfps", "McBryde-Thomas Flat-Polar Sinusoidal"},
      {"putp1", "Putnins P1"},
      {"putp2", "Putnins P2"},
      {"putp3", "Putnins P3"},
      {"putp3p", "Putnins P3'"},
      {"putp4p", "Putnins P4'"},
      {"putp5", "Putnins P5"},
      {"putp5p", "Putnins P5'"},
      {"putp6", "Putnins P6"},
      {"putp6p", "Putnins P6'"},
      {"qua_aut", "Quartic Authalic"},
      {"boggs", "Boggs Eumorphic"},
      {"collg", "Collignon"},
      {"denoy", "Denoyer Semi-Elliptical"},
      {"crast", "Craster Parabolic (Putnins P4)"},
      {"poly", "Polyconic (American)"},
      {"hammer", "Hammer & Eckert-Greifendorff"},
      {"aitoff", "Aitoff"},
      {"wintri", "Winkel Tripel"},
      {"rouss", "Roussilhe Stereographic"},
      {"times", "Times"},
      {"ups", "Universal Polar Stereographic"},
      {"ups_south", "Universal Polar Stereographic (South Polar Aspect)"},
      {"vandg", "Van der Grinten I"},
      {"vandg2", "Van der Grinten II"},
      {"vandg3", "Van der Grinten III"},
      {"vandg4", "Van der Grinten IV"},
      {"kav5", "Kavraisky V"},
      {"kav6", "Wagner I (Kavraisky VI)"},
      {"kav7", "Kavraisky VII"},
      {"wag1", "Wagner I (Kavraisky VI)"},
      {"wag2", "Wagner II"},
      {"wag4", "Wagner IV"},
      {"wag5", "Wagner V"},
      {"wag6", "Wagner VI"},
      {"mbt_s", "McBryde-Thomas Flat-Polar Sine (No. 1)"},
      {"mbt_fps", "McBryde-Thomas Flat-Polar Sine (No. 2)"},
      {"weren", "Werenskiold I"},
      {"august", "August Epicycloidal"},
      {"bacon", "Bacon Globular"},
      {"fahey", "Fahey"},
      {"fouc", "Foucaut"},
      {"gins", "Ginsburg VIII (TsNIIGAiK)"},
      {"larr", "Larrivee"},
      {"lask", "Laskowski"},
      {"natearth", "Natural Earth"},
      {"natearth2", "Natural Earth II"},
      {"nell", "Nell"},
      {"nell_h", "Nell-Hammer"},
      {"nicol", "Nicolosi Globular"},
      {"ortel", "Ortelius Oval"},
      {"loxim", "Loximuthal"},
      {"bonne", "Bonne"},
      {"ccon", "Central Conic"},
      {"stere", "Stereographic"},
      {"sterea", "Oblique Stereographic Alternative"},
      {"gnom", "Gnomonic"},
      {"ortho", "Orthographic"},
      {"airy", "Airy"},
      {"laea", "Lambert Azimuthal Equal Area"},
      {"aeqd", "Azimuthal Equidistant"},
      {"labrd", "Laborde"},
      {"lcca", "Lambert Conformal Conic Alternative"},
      {"qsc", "Quadrilateralized Spherical Cube"},
      {"gstmerc", "Gauss-Schreiber Transverse Mercator (Gauss-Laborde Reunion)"},
      {"apian", "Apian Globular I"},
      {"lcc", "Lambert Conformal Conic"},
      {"eqdc", "Equidistant Conic"},
      {"pconic", "Perspective Conic"},
      {"aea", "Albers Equal Area"},
      {"imw_p", "International Map of the World Polyconic"},
      {"leac", "Lambert Equal Area Conic"},
      {"euler", "Euler"},
      {"murd1", "Murdoch I"},
      {"murd2", "Murdoch II"},
      {"murd3", "Murdoch III"},
      {"tissot", "Tissot"},
      {"vitk1", "Vitkovsky I"},
      {"rpoly", "Rectangular Polyconic"},
      {"wag3", "Wagner III"},
      {"wink1", "Winkel I"},
      {"wink2", "Winkel II"},
      {"utm", "Universal Transverse Mercator"},
  };
  return names;
}

// For "+proj=utm +zone=33" the search finds position 0, the identifier runs from 6 to 9, and "utm"
// gives "Universal Transverse Mercator". When "+proj=" occurs more than once, the first one
// counts.
std::string ProjectionNameFromParameters(const std::string& parameters) {
  const size_t found = parameters.find("+proj=");
  if (found == std::string::npos) return {};
  // 6 is the length of "+proj=".
  const size_t start = found + 6;
  // The end of the text also ends the identifier. So does a NUL inside it, because strchr finds
  // the terminator of its white space list. A text that stops right after "+proj=" gives an empty
  // identifier, which is not in the map.
  size_t end = start;
  while (end < parameters.size() && !std::strchr(" \t\n\v\f\r", parameters[end])) end++;
  const auto& names = TheProjectionNameMap();
  const auto name = names.find(parameters.substr(start, end - start));
  return name == names.end() ? std::string() : name->second;
}

void CType1MapDataBase::ReadProjection() {
  const TTableInfo table = PresentTable(KProjectionTable);
  // A start of 0 stands for an absent table; the file then simply has no projection from here.
  if (!table.start) return;
  InputStream& stream = *m_stream;
  stream.Seek(table.start);
  // Reading the type leaves the stream at the parameters, where each case below expects to begin.
  const uint32_t type = stream.ReadUint32();
  std::unique_ptr<VeldspireCore::Projection> projection;
  std::string name;
  switch (type) {
    case KProjectionRecordCylindricalEquidistant: {
      TCylindricalEquidistantParam param;
      param.Read(stream);
      projection = Projection::NewCylindricalEquidistant(param);
      name = "Cylindrical Equidistant";
      break;
    }
    case KProjectionRecordUtm: {
      // The three parameter bytes follow the type and the 32-byte block.
      if (table.end - table.start < 4 + 32 + 3) throw Result(KErrorCorrupt);
      // The check above needs 39 bytes in all, so a table of 38 is refused before any parameter is
      // read.
      TUtmEllipsoidalParam param;
      param.Read(stream);
      projection = Projection::NewUtmEllipsoidal(param);
      name = "Universal Transverse Mercator";
      break;
    }
    case KProjectionRecordMercator: {
      TMercatorParam param;
      param.Read(stream);
      projection = Projection::NewMercator(param);
      name = "Web Mercator";
      break;
    }
    case KProjectionRecordMillerCylindrical: {
      // This record is read with the Mercator parameter layout, but only the central meridian goes
      // into the Miller projection; the other values are read and dropped.
      TMercatorParam param;
      param.Read(stream);
      projection = Projection::NewMillerCylindrical(TMillerCylindricalParam{param.centralMeridian});
      name = "Miller Cylindrical";
      break;
    }
    case KProjectionRecordBritishNationalGrid:
      // The projection comes from a fixed definition, so the record's own parameters play no part
      // in it.
      SkipProjectionParam(stream);
      projection = std::make_unique<VeldspireCore::Projection>(String(KBritishNationalGridDefinition));
      name = "Ordnance Survey of Great Britain";
      break;
    case KProjectionRecordPlateCarree:
      SkipProjectionParam(stream);
      projection = std::make_unique<VeldspireCore::Projection>(String(KPlateCarreeDefinition));
      name = "Plate Carree";
      break;
    case KProjectionRecordDefinition: {
      SkipProjectionParam(stream);
      const String text = stream.ReadNullTerminatedString();
      // The string ends at its NUL, not at the table's end, so the position is checked before a
      // projection is made from the text.
      CheckInside(table);
      projection = std::make_unique<VeldspireCore::Projection>(text);
      // These comparisons take the whole text, so another order or spacing of the same parameters
      // matches none of them. The name then stays empty and is looked up after the switch, where
      // "+proj=merc" gives "Mercator", not "Web Mercator".
      if (text == KWebMercatorDefinition)
        name = "Web Mercator";
      else if (text == KMillerCylindricalDefinition)
        name = "Miller Cylindrical";
      else if (text == KBritishNationalGridDefinition)
        name = "Ordnance Survey of Great Britain";
      else if (text == KPlateCarreeDefinition)
        name = "Plate Carree";
      break;
    }
    // Unlike the types that name no projection, which return quietly, these two end the reading
    // with an exception.
    case 2:
    case 3:
      throw Result(KErrorUnimplemented);
    default:
      // Types 0 and 1 and those above 10 name no projection.
      return;
  }
  // Covers what the cases have read. It must stay ahead of the assignments below, so that a
  // failure here stores nothing.
  CheckInside(table);
  // Taken from the finished projection, not from the record, so that records holding only numbers
  // get a parameter text too.
  m_metaData.projectionParameters = projection->ParameterString().CreateUtf8String();
  // Only a definition record can arrive here without a name. The name may still be empty
  // afterwards, when the map does not know the identifier.
  if (name.empty()) name = ProjectionNameFromParameters(m_metaData.projectionParameters);
  m_metaData.projectionName = name;
  // Moved last, because the parameter text above is still read through the local pointer.
  m_projection = std::move(projection);
}

}  // namespace VeldspireCore
