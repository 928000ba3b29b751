// KML 2.2: CMapDataBase::WriteKml, CKmlHandler and ReadKmlPlacemarks.
#include "import/veldspire_kml.h"

#include <cmath>
#include <iterator>
#include <memory>
#include <string_view>
#include <utility>

#include "base/veldspire_format.h"
#include "base/veldspire_number.h"
#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"

namespace VeldspireCore {

namespace {

// Writing.

void WriteText(OutputStream& stream, std::string_view text) {
  stream.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Only the text in the middle goes through WriteXmlText; `open` and `close` go out as they stand,
// so they must be well-formed markup and never hold map data.
void WriteElement(OutputStream& stream, std::string_view open, const MString& text, std::string_view close) {
  WriteText(stream, open);
  stream.WriteXmlText(text);
  WriteText(stream, close);
}

// A point on the edge of the world may come back from map units a hair
// beyond it, where readers refuse it: such a value is put on the edge.
double OnTheEdge(double value, double edge) noexcept {
  // With this tolerance 180.0000005 becomes 180, while 180.1 stays as it is and would be refused
  // by ReadCoordinates when read back.
  constexpr double KHair = 1e-6;
  if (value > edge && value < edge + KHair) return edge;
  if (value < -edge && value > -edge - KHair) return -edge;
  return value;
}

// "<coordinates>", each point as longitude, latitude and a zero altitude in
// degrees, in the shortest forms that read back to the same doubles, the
// first point again at the end of a closed contour, and
// "</coordinates>\n". With `reversed` the points go the other way round.
void WriteKmlContour(OutputStream& stream, const ContourView& contour, bool closed, bool reversed,
                     const Projection& projection, fmt::memory_buffer& buffer) {
  const size_t count = contour.Points();
  // The caller's buffer is used again for each contour, so it must be emptied first; the whole
  // element is then written with a single call at the end.
  buffer.clear();
  fmt::format_to(std::back_inserter(buffer), "<coordinates>");
  auto point = [&](size_t i) {
    // The index is mirrored here, so point(0) below means the first point written, whichever way
    // round the contour goes.
    const OutlinePoint p = contour.Point(reversed ? count - 1 - i : i);
    const PointFP degrees = projection.Inverse(PointFP(p.x, p.y));
    fmt::format_to(std::back_inserter(buffer), "{},{},0 ", OnTheEdge(degrees.x, 180), OnTheEdge(degrees.y, 90));
  };
  for (size_t i = 0; i < count; i++) point(i);
  // A closed contour A, B, C is written as A B C A, or reversed as C B A C. One that already ends
  // on its first point gets no second copy, and a single point is not repeated.
  if (closed && count > 1 && contour.Point(0).ToPoint() != contour.Point(count - 1).ToPoint()) point(0);
  fmt::format_to(std::back_inserter(buffer), "</coordinates>\n");
  stream.Write(reinterpret_cast<const uint8_t*>(buffer.data()), buffer.size());
}

// The placemark up to its geometry: style URL, name, description and
// extended data.
void StartKmlObject(OutputStream& stream, const MapObject& object) {
  // The layer name after '#' matches the id of a Style that WriteKml has written, and EndStyleUrl
  // takes the '#' off again to recover the layer.
  WriteElement(stream, "<Placemark>\n<styleUrl>#", *object.LayerName(), "</styleUrl>\n");
  const Text attributes = object.StringAttributes();
  const Text label = object.Label();
  if (!label.IsEmpty()) WriteElement(stream, "<name>", label, "</name>\n");
  static const String KDescription("desc");
  const Text description = attributes.Attribute(KDescription);
  if (!description.IsEmpty()) WriteElement(stream, "<description>", description, "</description>\n");

  // The ExtendedData element is opened by the first item that needs it, so an object with neither
  // a sub-type nor further attributes gets no empty element.
  bool extendedData = false;
  auto startItem = [&] {
    if (!extendedData) WriteText(stream, "<ExtendedData>\n");
    extendedData = true;
  };
  const FeatureInfo info = object.FeatureInfo();
  // The sub-type travels as the data item "Type", in plain decimal digits, which is the form
  // EndData turns back into the sub-type field. Zero is left out.
  if (!info.IsRoute() && info.SubType() != 0) {
    startItem();
    WriteText(stream, fmt::format("<Data name='Type'><value>{}</value></Data>\n", info.SubType()));
  }
  size_t position = 0;
  Text key;
  Text value;
  // `position` is the cursor of the iteration: it starts at 0 and must be handed back unchanged to
  // each call.
  while (object.NextStringAttribute(position, key, value)) {
    // The description has already been written as an element of its own; writing it here too would
    // give the object two "desc" entries when read back.
    if (key.IsEmpty() || key == KDescription) continue;
    startItem();
    // An item takes two calls because it holds two texts, the key inside the quoted attribute and
    // the value inside the element.
    WriteElement(stream, "<Data name='", key, "'><value>");
    WriteElement(stream, "", value, "</value></Data>\n");
  }
  if (extendedData) WriteText(stream, "</ExtendedData>\n");
}

bool HasPoints(const MPath& path, size_t index) { return path.ContourByIndex(index).Points() > 0; }

// Each case makes sure there is a point to write before it calls StartKmlObject. A placemark
// without points would make the reader's EndPlacemark throw KErrorInvalidArgument, and with it the
// whole document would be refused.
void WriteKmlObject(OutputStream& stream, const MapObject& object, const Projection& projection,
                    fmt::memory_buffer& buffer) {
  const std::string id = fmt::format("{}", object.Id());
  const size_t contours = object.Contours();
  switch (object.Type()) {
    case MapObjectType::Point:
      if (contours == 0 || !HasPoints(object, 0)) return;
      StartKmlObject(stream, object);
      WriteText(stream, fmt::format("<Point id='{}'>\n", id));
      // Only the first contour of a point object is written.
      WriteKmlContour(stream, object.ContourByIndex(0), false, false, projection, buffer);
      WriteText(stream, "</Point>\n</Placemark>\n");
      return;
    case MapObjectType::Line: {
      // One placemark, whose geometry carries the object's id: a line of
      // several contours is a MultiGeometry of line strings, so that ids
      // stay unique in the document and the object reads back whole.
      size_t withPoints = 0;
      // The contours with points are counted before anything is written, because the count decides
      // which element carries the id. Of three contours with one empty, two remain and the id goes
      // on the MultiGeometry; if just one remains, it goes on that LineString.
      for (size_t i = 0; i < contours; i++) withPoints += HasPoints(object, i) ? 1 : 0;
      if (withPoints == 0) return;
      StartKmlObject(stream, object);
      const bool multiple = withPoints > 1;
      if (multiple) WriteText(stream, fmt::format("<MultiGeometry id='{}'>\n", id));
      for (size_t i = 0; i < contours; i++) {
        if (!HasPoints(object, i)) continue;
        const ContourView contour = object.ContourByIndex(i);
        WriteText(stream, multiple ? std::string("<LineString>\n<tessellate>1</tessellate>")
                                   : fmt::format("<LineString id='{}'>\n<tessellate>1</tessellate>", id));
        WriteKmlContour(stream, contour, contour.Closed(), false, projection, buffer);
        WriteText(stream, "</LineString>\n");
      }
      WriteText(stream, multiple ? "</MultiGeometry>\n</Placemark>\n" : "</Placemark>\n");
      return;
    }
    case MapObjectType::Polygon: {
      bool any = false;
      for (size_t i = 0; i < contours && !any; i++) any = HasPoints(object, i);
      if (!any) return;
      StartKmlObject(stream, object);
      WriteText(stream, fmt::format("<Polygon id='{}'>\n", id));
      for (size_t i = 0; i < contours; i++) {
        if (!HasPoints(object, i)) continue;
        const ContourView contour = object.ContourByIndex(i);
        // Holes are written the other way round from outer rings.
        const bool outer = contour.Area() > 0;
        // The sign of the area tells the ring's kind. A hole has an area of zero or less and is
        // written reversed, so in the document it turns the same way as an outer ring;
        // EndCoordinates restores the sign from the boundary element.
        WriteText(stream, outer ? "<outerBoundaryIs><LinearRing>" : "<innerBoundaryIs><LinearRing>");
        WriteKmlContour(stream, contour, true, !outer, projection, buffer);
        WriteText(stream, outer ? "</LinearRing></outerBoundaryIs>\n" : "</LinearRing></innerBoundaryIs>\n");
      }
      WriteText(stream, "</Polygon>\n</Placemark>\n");
      return;
    }
    default:
      // Arrays have no KML form.
      return;
  }
}

}  // namespace

// Writes the document head, one Style for each layer, then the objects layer by layer. When a read
// or write throws, the stream is left with an incomplete document; CMapDataBase::Write then never
// reaches MoveToTarget, so the target file is not replaced.
void CMapDataBase::WriteKml(OutputStream& stream) {
  if (!m_projection) throw Result(KErrorNoProjection);
  // This copy of the pointer keeps the projection alive until the last object is written, even if
  // the member is replaced meanwhile.
  const std::shared_ptr<VeldspireCore::Projection> projection = m_projection;
  WriteText(stream,
            "<?xml version='1.0' encoding='UTF-8'?>\n<kml xmlns='http://www.opengis.net/kml/2.2'>\n<Document>\n");
  if (!m_dataSetName.IsEmpty()) WriteElement(stream, "<name>", m_dataSetName, "</name>");
  // Called for its effect on m_layers, which is read next. The loops below run over a copy, so a
  // change to the member during the reading cannot disturb them.
  Layers();
  const std::vector<RefCountedString> layers = m_layers;
  for (const RefCountedString& layer : layers) {
    WriteElement(stream, "<Style id='", *layer, "'>\n");
    // All layers get the same look, a half-transparent grey; KML colours start with the opacity,
    // here 80 of FF.
    WriteText(stream,
              "<LineStyle><color>80C0C0C0</color><width>2</width></LineStyle>\n"
              "<PolyStyle><color>80808080</color></PolyStyle>\n</Style>\n");
  }

  // The objects read for writing come from a stack allocator, which the
  // database gives up again whatever happens.
  m_stackAllocator = std::make_shared<MapDataStackAllocator>();
  // Must follow each change of m_stackAllocator, here and at both places where it is given up.
  OnSetStackAllocator();
  try {
    fmt::memory_buffer buffer;
    for (const RefCountedString& layer : layers) {
      // The context and its objects live inside the try block, so they are destroyed before the
      // allocator is released, on the normal path as well as when an exception unwinds.
      std::unique_ptr<CMapDataContext> context = NewContext();
      LayerDataParam request;
      request.layer = *layer;
      if (!context->Search(request)) continue;
      while (std::unique_ptr<MapObject> object = context->Next()) WriteKmlObject(stream, *object, *projection, buffer);
    }
  } catch (...) {
    m_stackAllocator.reset();
    OnSetStackAllocator();
    throw;
  }
  m_stackAllocator.reset();
  OnSetStackAllocator();
  WriteText(stream, "</Document>\n</kml>\n");
}

// Reading.

namespace {

// Indexed by CKmlHandler::TElement. Both lists must change together: ElementOf runs up to
// EElementCount, so a missing name here would make it read past the end, and a swapped one would
// mistake one element for another.
constexpr const char* KElementNames[] = {"kml",
                                         "Document",
                                         "Folder",
                                         "Style",
                                         "Placemark",
                                         "styleUrl",
                                         "name",
                                         "description",
                                         "ExtendedData",
                                         "Data",
                                         "value",
                                         "Point",
                                         "LineString",
                                         "Polygon",
                                         "outerBoundaryIs",
                                         "innerBoundaryIs",
                                         "LinearRing",
                                         "coordinates"};

// White space between coordinate tuples: any unit up to the space.
constexpr bool IsTupleSeparator(uint16_t unit) noexcept { return unit <= ' '; }

// A number that fills the whole of [begin, end).
bool ReadNumber(const uint16_t* begin, const uint16_t* end, double& value) {
  // An empty range is refused before Strtod sees it. Text left over after the number also fails,
  // so "12x" is not read as 12.
  if (begin == end) return false;
  const uint16_t* stop = nullptr;
  value = Strtod(begin, static_cast<size_t>(end - begin), &stop);
  return stop == end;
}

// The points of a coordinates text: tuples separated by white space, the
// numbers of a tuple by commas, longitude then latitude (further numbers,
// altitudes, are skipped), converted to map units.
void ReadCoordinates(const MString& text, const CMapDataBase& database, Contour& contour) {
  // Each pass takes one tuple. "10,20,5" gives longitude 10 and latitude 20 and skips the 5. "10"
  // has no comma, and "10, 20" splits at the space into "10," with an empty latitude; both throw
  // KErrorCorrupt.
  const uint16_t* p = text.Data();
  const uint16_t* const end = p + text.Length();
  while (p < end) {
    while (p < end && IsTupleSeparator(*p)) p++;
    if (p == end) break;
    const uint16_t* tuple = p;
    while (p < end && !IsTupleSeparator(*p)) p++;
    const uint16_t* comma = tuple;
    while (comma < p && *comma != ',') comma++;
    // Without a comma the second number becomes an empty range at the end of the tuple, so the
    // pointer never passes the text.
    const uint16_t* second = comma < p ? comma + 1 : p;
    const uint16_t* secondEnd = second;
    while (secondEnd < p && *secondEnd != ',') secondEnd++;
    double longitude = 0;
    double latitude = 0;
    if (comma == p || !ReadNumber(tuple, comma, longitude) || !ReadNumber(second, secondEnd, latitude))
      throw Result(KErrorCorrupt);
    // NaN compares false with both limits, so the range tests alone would let it through.
    if (!std::isfinite(longitude) || !std::isfinite(latitude) || std::fabs(longitude) > 180 || std::fabs(latitude) > 90)
      throw Result(KErrorCorrupt);
    contour.AppendPoint(OutlinePoint(RoundedPoint(database.DegreesToMapCoordinates(PointFP(longitude, latitude)))));
  }
}

// The contour with its points the other way round.
Contour Reversed(const Contour& contour) {
  Contour reversed;
  for (size_t i = contour.Points(); i-- > 0;) reversed.AppendPoint(contour.Point(i));
  reversed.SetClosed(contour.Closed());
  return reversed;
}

}  // namespace

// Callers skip the tags of an unknown element but still see its children. That is how a
// MultiGeometry is read: its line strings count as if they stood directly in the placemark.
CKmlHandler::TElement CKmlHandler::ElementOf(const MString& qName) {
  for (int32_t i = 0; i < EElementCount; i++)
    if (qName == KElementNames[i]) return static_cast<TElement>(i);
  return EElementCount;
}

bool CKmlHandler::CollectingText() const noexcept {
  return m_count[EStyleUrl] > 0 || m_count[EName] > 0 || m_count[EDescription] > 0 || m_count[EValue] > 0;
}

bool CKmlHandler::InsideGeometry() const noexcept {
  return m_count[EPoint] > 0 || m_count[ELineString] > 0 || m_count[EPolygon] > 0;
}

// Keeps one open count for each known element, and placement is checked against these counts
// instead of a stack. The text elements and coordinates may nest in themselves; just the outermost
// start clears m_text.
void CKmlHandler::StartElement(const MString&, const MString&, const MString& qName,
                               const Sax::MAttributes& attributes) {
  const TElement element = ElementOf(qName);
  if (element == EElementCount) return;
  const bool textElement = element == EStyleUrl || element == EName || element == EDescription || element == EValue;
  // EndElement makes the same test, so a start tag ignored here has its end tag ignored too and
  // the counts stay balanced.
  if (CollectingText() && !textElement) return;
  int32_t& count = m_count[element];
  auto requireFirstInside = [&](bool inside) {
    // Siblings pass, since the count is back at 0 once the first has ended; only an element inside
    // another of its own kind, or outside its parent, is refused.
    if (count > 0 || !inside) throw Result(KErrorCorrupt);
  };
  switch (element) {
    case EKml:
    case EDocument:
    case EStyle:
      requireFirstInside(true);
      break;
    case EPlacemark:
      requireFirstInside(true);
      // Everything of the previous placemark is reset except m_layer, so a placemark without a
      // style URL takes the layer of the one before it. Clearing the label here also drops a
      // document or folder name collected earlier.
      m_type = -1;
      m_geometry.Clear();
      m_info = FeatureInfo();
      m_label.Clear();
      m_attributes.Clear();
      break;
    case EStyleUrl:
    case EName:
    case EDescription:
    case EValue:
      if (count == 0) m_text.Clear();
      break;
    case EExtendedData:
      requireFirstInside(m_count[EPlacemark] > 0);
      break;
    case EData:
      // Name and value are cleared for each item, so an item without a value cannot take over that
      // of the item before.
      requireFirstInside(m_count[EExtendedData] > 0);
      m_dataName.Clear();
      m_dataValue.Clear();
      for (size_t i = 0; i < attributes.Count(); i++) {
        Text name;
        attributes.GetQName(name, i);
        if (name == "name") {
          Text value;
          attributes.GetValue(value, i);
          m_dataName = value;
          break;
        }
      }
      break;
    case EPoint:
    case ELineString:
    case EPolygon:
      requireFirstInside(m_count[EPlacemark] > 0);
      m_type = static_cast<int32_t>(element == EPoint        ? MapObjectType::Point
                                    : element == ELineString ? MapObjectType::Line
                                                             : MapObjectType::Polygon);
      break;
    case EOuterBoundaryIs:
      requireFirstInside(m_count[EPolygon] > 0 && m_count[EInnerBoundaryIs] == 0);
      break;
    case EInnerBoundaryIs:
      requireFirstInside(m_count[EPolygon] > 0 && m_count[EOuterBoundaryIs] == 0);
      break;
    case ELinearRing:
      requireFirstInside(m_count[EOuterBoundaryIs] > 0 || m_count[EInnerBoundaryIs] > 0);
      break;
    case ECoordinates:
      if (count == 0) m_text.Clear();
      break;
    // Folders come here: they may nest to any depth and are merely counted.
    default:
      break;
  }
  // Raised after the checks, which need the count from before this element.
  count++;
}

void CKmlHandler::Characters(const MString& text) {
  // Only the text of the elements read is kept.
  if (CollectingText() || (m_count[ECoordinates] > 0 && InsideGeometry())) m_text.Append(text);
}

void CKmlHandler::EndElement(const MString&, const MString&, const MString& qName) {
  const TElement element = ElementOf(qName);
  if (element == EElementCount) return;
  const bool textElement = element == EStyleUrl || element == EName || element == EDescription || element == EValue;
  if (CollectingText() && !textElement) return;
  int32_t& count = m_count[element];
  if (count == 0) return;
  count--;
  // Only the end of the outermost element of a kind acts. Its own count is already 0 here, while
  // those of its parents still stand, which EndCoordinates and the style URL case rely on.
  if (count > 0) return;
  switch (element) {
    case EStyleUrl:
      // A style URL outside a placemark, as in a style map, must not change the layer of the
      // placemarks that follow.
      if (m_count[EPlacemark] > 0) EndStyleUrl();
      break;
    case EName:
      m_label = m_text;
      break;
    case EDescription:
      // The length is given because the text starts with NUL: one unit for it and five for
      // "desc=".
      m_attributes.Append(Text(u"\0desc=", 6));
      m_attributes.Append(m_text);
      break;
    case EValue:
      m_dataValue = m_text;
      break;
    case EData:
      EndData();
      break;
    case ECoordinates:
      if (InsideGeometry()) EndCoordinates();
      break;
    case EPlacemark:
      EndPlacemark();
      break;
    default:
      break;
  }
}

// "#roads" gives the layer "roads". A URL ending in the pushpin suffix gives "pushpin", tested
// first so that it wins over the '#' form. Anything else, such as "other.kml#roads" or a lone "#",
// clears the layer, and EndPlacemark then uses the default.
void CKmlHandler::EndStyleUrl() {
  // The address may stand on a line of its own.
  const Text url = m_text.Trimmed();
  static const Text KPushpinSuffix(u"ylw-pushpin");
  if (url.Length() >= KPushpinSuffix.Length() && url.Last(KPushpinSuffix.Length()) == KPushpinSuffix)
    m_layer = String("pushpin");
  else if (url.Length() >= 2 && url[0] == '#')
    m_layer = url.Substring(1, url.Length() - 1);
  else
    m_layer.Clear();
}

void CKmlHandler::EndData() {
  if (m_dataName.IsEmpty() || m_dataValue.IsEmpty()) return;
  // A whole decimal number that fits the sub-type field is the sub-type;
  // anything else stays an attribute, so that nothing is lost.
  if (m_dataName == "Type") {
    uint32_t subType = 0;
    bool number = true;
    for (size_t i = 0; i < m_dataValue.Length() && number; i++) {
      const uint16_t unit = m_dataValue[i];
      // The limit is tested after every digit, so the loop stops at the first one that exceeds it.
      // "12" gives 12 and "007" gives 7, while "12a" leaves `number` false and is kept as an
      // attribute.
      number = unit >= '0' && unit <= '9' && (subType = subType * 10 + (unit - '0')) <= FeatureInfo::KMaxSubType;
    }
    if (number) {
      if (!m_info.IsRoute()) m_info.SetField(FeatureInfo::Field::SubType, subType);
      return;
    }
  }
  m_attributes.Append(Text(u"\0", 1));
  m_attributes.Append(m_dataName);
  m_attributes.Append(Text(u"="));
  m_attributes.Append(m_dataValue);
}

void CKmlHandler::EndCoordinates() {
  Contour contour;
  ReadCoordinates(m_text, m_database, contour);
  // Empty coordinates are no error yet; EndPlacemark throws if no other part of the geometry
  // brings a point.
  if (contour.Points() == 0) return;
  const bool outer = m_count[EOuterBoundaryIs] > 0;
  if (outer || m_count[EInnerBoundaryIs] > 0) {
    // A ring repeats its first point at its end; a closed contour need not.
    const size_t n = contour.Points();
    // A ring read as A B C D A is kept as the four points A B C D, with the closed flag standing
    // for the last edge.
    if (n > 1 && contour.Point(0) == contour.Point(n - 1)) contour.ReduceSizeTo(n - 1);
    contour.SetClosed(true);
    const double area = contour.Area();
    // The boundary element decides the ring's kind, not the direction found in the document: outer
    // rings end up with a positive area and holes with none above zero, the rule WriteKmlObject
    // uses to tell them apart.
    if (outer ? area <= 0 : area > 0) contour = Reversed(contour);
  }
  m_geometry.AppendContour(std::move(contour));
}

void CKmlHandler::EndPlacemark() {
  // m_type is still -1 when no Point, LineString or Polygon was met, which differs from a geometry
  // that was met but stayed without points.
  if (m_type < 0) throw Result(KErrorUnimplemented);
  if (m_geometry.IsEmpty()) throw Result(KErrorInvalidArgument);
  // The attribute text starts with the label; the entries appended next each bring their own
  // leading NUL, so no separator is needed between the two.
  TKmlPlacemark placemark{static_cast<MapObjectType>(m_type), m_layer.IsEmpty() ? String(KKmlDefaultLayer) : m_layer,
                          std::move(m_geometry), m_label, m_info};
  placemark.attributes.Append(m_attributes);
  m_placemarks.push_back(std::move(placemark));
  // The outline was moved from, so a fresh one takes its place.
  m_geometry = Outline();
}

// The handler fills the local vector through a reference, so the vector is declared first and
// outlives it. If Parse throws, the placemarks read so far are discarded with it.
std::vector<TKmlPlacemark> ReadKmlPlacemarks(InputStream& stream, const CMapDataBase& database) {
  std::vector<TKmlPlacemark> placemarks;
  CKmlHandler handler(database, placemarks);
  Sax::CXmlReader reader;
  reader.SetContentHandler(handler);
  reader.Parse(stream, nullptr);
  return placemarks;
}

}  // namespace VeldspireCore
