// KML 2.2: the writer (CMapDataBase::WriteKml, in veldspire_kml.cpp) and
// the reader of placemarks. Writer and reader agree on their conventions:
// a placemark's style URL names its layer, its extended data hold its
// string attributes, and the data item "Type" its sub-type, so that what
// the writer writes reads back into the same layers with the same
// attributes.
#pragma once

#include <cstdint>
#include <vector>

#include "base/veldspire_sax.h"
#include "base/veldspire_string.h"
#include "geometry/veldspire_outline.h"
#include "mapdata/veldspire_feature_info.h"

namespace VeldspireCore {

class CMapDataBase;
class InputStream;
enum class MapObjectType : int32_t;

// The layer of placemarks that name none: neither their own style URL nor
// one of a placemark before them gives a layer.
inline constexpr char KKmlDefaultLayer[] = "kml";

// One placemark read, ready to be inserted: its object type, layer,
// geometry in map units, attribute text (the label, then NUL-separated
// key=value entries) and feature information.
struct TKmlPlacemark {
  MapObjectType type;
  String layer;
  Outline geometry;
  String attributes;
  FeatureInfo info;
};

// The XML event handler that turns a KML document into placemarks.
// Elements are matched by their qualified names, so an element with a
// namespace prefix is not recognised. Nesting and placement errors (a
// second kml, Document or Style inside the first, a placemark inside a
// placemark, geometry, boundaries, rings, extended data or data items
// outside their parents) throw KErrorCorrupt, as do coordinates that are
// not pairs of finite numbers, a longitude beyond ±180 or a latitude beyond
// ±90. A placemark without a geometry throws KErrorUnimplemented, one whose
// geometry has no point KErrorInvalidArgument. Coordinates are converted
// to map units through the database's projection.
class CKmlHandler final : public Sax::TDefaultHandler {
 public:
  CKmlHandler(const CMapDataBase& database, std::vector<TKmlPlacemark>& placemarks) noexcept
      : m_database(database), m_placemarks(placemarks) {}

  void StartElement(const MString& uri, const MString& localName, const MString& qName,
                    const Sax::MAttributes& attributes) override;
  void EndElement(const MString& uri, const MString& localName, const MString& qName) override;
  void Characters(const MString& text) override;

 private:
  // The elements the handler counts, in the order of KElementNames.
  enum TElement : int32_t {
    EKml,
    EDocument,
    EFolder,
    EStyle,
    EPlacemark,
    EStyleUrl,
    EName,
    EDescription,
    EExtendedData,
    EData,
    EValue,
    EPoint,
    ELineString,
    EPolygon,
    EOuterBoundaryIs,
    EInnerBoundaryIs,
    ELinearRing,
    ECoordinates,
    EElementCount
  };

  // The element of a qualified name; EElementCount for any other.
  static TElement ElementOf(const MString& qName);
  // True while the text of a style URL, name, description or value is
  // being collected: other elements inside them are then ignored.
  bool CollectingText() const noexcept;
  bool InsideGeometry() const noexcept;
  void EndStyleUrl();
  void EndData();
  void EndCoordinates();
  void EndPlacemark();

  const CMapDataBase& m_database;
  std::vector<TKmlPlacemark>& m_placemarks;
  int32_t m_count[EElementCount] = {};
  // The text collected since it was last cleared.
  String m_text;
  // The current placemark.
  String m_layer;
  String m_dataName;
  String m_dataValue;
  // -1 none, else the MapObjectType.
  int32_t m_type = -1;
  FeatureInfo m_info;
  String m_label;
  // NUL-separated key=value entries, each after its NUL.
  String m_attributes;
  Outline m_geometry;
};

// Reads every placemark of a KML document; the whole document is read
// before the placemarks are returned, so that a failure leaves nothing
// half done. XML syntax errors throw the XML error codes; the handler's
// errors pass out.
std::vector<TKmlPlacemark> ReadKmlPlacemarks(InputStream& stream, const CMapDataBase& database);

}  // namespace VeldspireCore
