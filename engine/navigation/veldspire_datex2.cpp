// The DATEX II reader over RapidXML.
#include "navigation/veldspire_datex2.h"

#include <rapidxml/rapidxml.hpp>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_number.h"
#include "base/veldspire_result.h"
#include "base/veldspire_xml_nesting.h"
#include "navigation/veldspire_openlr.h"

namespace VeldspireCore {
namespace OpenLR {

namespace {

constexpr char KByteOrderMark[] = "\xEF\xBB\xBF";
// Points of a GML line this near the previous one (degrees, both ways)
// are left out.
constexpr double KSamePointTolerance = 0.00002;
constexpr double KClosedSpeed = 0;
constexpr double KReroutingSpeed = 5;
constexpr double KLaneRestrictionSpeed = 20;
// Marks that nothing was found. ParseSituationRecord compares with it exactly, so a "speedLimit"
// of 255 counts as no restriction too.
constexpr double KNoRestriction = 255;

// The views point into the parsed buffer, so they are good only while that buffer and the document
// live.
std::string_view NameOf(const XmlNode& node) { return std::string_view(node.name(), node.name_size()); }
std::string_view ValueOf(const XmlNode& node) { return std::string_view(node.value(), node.value_size()); }

// The name without everything up to and including its first ':'.
bool NameMatches(const XmlNode& node, std::string_view name) {
  std::string_view own = NameOf(node);
  const size_t colon = own.find(':');
  if (colon != std::string_view::npos) own.remove_prefix(colon + 1);
  return own == name;
}

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The element's child on the path of names, each ignoring its prefix; null
// when a step is missing.
const XmlNode* ChildAtPath(const XmlNode* element, std::initializer_list<std::string_view> names) {
  // FindNodeIgnorePrefix returns null for a null element, so after a missing step the remaining
  // names pass through harmlessly and the result is null.
  for (std::string_view name : names) element = FindNodeIgnorePrefix(element, name);
  return element;
}

// The child of that name, or the element itself when it has none.
const XmlNode* ChildOrSelf(const XmlNode* element, std::string_view name) {
  // Lets a caller step through a wrapper that some publications have and others leave out. A null
  // element stays null.
  const XmlNode* child = FindNodeIgnorePrefix(element, name);
  return child ? child : element;
}

// The text parsed in place; `buffer` keeps it alive with the document.
std::unique_ptr<rapidxml::xml_document<char>> ParseText(const std::string& text, std::vector<char>& buffer) {
  std::string_view content(text);
  if (content.substr(0, 3) == KByteOrderMark) content.remove_prefix(3);
  if (XmlNestsDeeperThan(content.data(), content.data() + content.size(), KMaxTrafficXmlNesting))
    throw Result(KErrorCorrupt);
  // RapidXML parses in place: it writes into the text and needs a terminating zero, hence a
  // private copy with one extra character. The nodes point into this vector, so it must not be
  // changed or freed while they are in use.
  buffer.reserve(content.size() + 1);
  buffer.assign(content.begin(), content.end());
  buffer.push_back('\0');
  auto document = std::make_unique<rapidxml::xml_document<char>>();
  // With flags 0 an element takes the value of its first data node, which is what ValueOf reads.
  // Entities are translated within the buffer.
  document->parse<0>(buffer.data());
  return document;
}

// The speed limit's number, read like std::stod (leading white space
// skipped, trailing text ignored) but in the C locale; NaN when the text
// holds no number or one out of the range of finite doubles.
double SpeedLimitValue(std::string_view text) {
  // std::strchr also finds the terminating zero of its list, so a zero character in the text would
  // pass for white space without the second test. The text " 80 km/h" gives 80.
  size_t start = 0;
  while (start < text.size() && std::strchr(" \t\r\n\f\v", text[start]) && text[start] != '\0') start++;
  const char* begin = text.data() + start;
  const char* end = nullptr;
  // A successful conversion need not clear errno, so an ERANGE left by an earlier call would make
  // a good number look out of range.
  errno = 0;
  const double value = Strtod(begin, text.size() - start, &end);
  if (end == begin || errno == ERANGE || !std::isfinite(value)) return std::nan("");
  return value;
}

// Reads the pairs of latitude and longitude of a GML posList, appending
// each new point; false when a coordinate is not finite or lies outside
// ±90 degrees of latitude or ±180 of longitude.
bool AppendPosList(std::string_view text, std::vector<LRPoint>& points) {
  // Pairs come as latitude then longitude but are stored as x longitude, y latitude. Reading ends
  // at the end of the text or at the first token that is no number, and a latitude left without
  // its longitude is dropped.
  const char* p = text.data();
  const char* end = p + text.size();
  auto next = [&](double& value) {
    while (p < end && std::strchr(" \t\r\n\f\v", *p) && *p != '\0') p++;
    if (p >= end) return false;
    const char* stop = nullptr;
    errno = 0;
    value = Strtod(p, static_cast<size_t>(end - p), &stop);
    if (stop == p) return false;
    p = stop;
    return true;
  };
  double latitude = 0;
  double longitude = 0;
  while (next(latitude) && next(longitude)) {
    // Written as negated comparisons so that NaN, for which every comparison is false, is refused
    // along with values out of range.
    if (!(std::fabs(latitude) <= 90) || !(std::fabs(longitude) <= 180)) return false;
    // Compares with the last point kept, not the last one read, so slow drift is not lost: after
    // latitude 52.00000, 52.00001 is skipped but 52.00003 is kept. The vector may hold points of
    // an earlier posList, so a point repeated where two lines join is dropped as well.
    if (!points.empty() && std::fabs(points.back().Position.y - latitude) <= KSamePointTolerance &&
        std::fabs(points.back().Position.x - longitude) <= KSamePointTolerance)
      continue;
    LRPoint point;
    point.Position = Point2<double>(longitude, latitude);
    points.push_back(point);
  }
  return true;
}

// The OpenLR binary line of the contained location, as Base64 text.
const XmlNode* BinaryLocation(const XmlNode* contained) {
  // Tries the "openlr" extension first, then the linear extension under either of its two names. A
  // null `contained` gives null throughout, so the caller need not test it.
  if (const XmlNode* binary = ChildAtPath(contained, {"locationExtension", "openlr", "binary"})) return binary;
  const XmlNode* extension = FindNodeIgnorePrefix(contained, "_linearLocationExtension");
  if (!extension) extension = FindNodeIgnorePrefix(contained, "linearLocationExtension");
  return ChildAtPath(extension, {"linearLocationExtended", "openLrLinearAsBinary"});
}

}  // namespace

const XmlNode* FindNodeIgnorePrefix(const XmlNode* element, std::string_view name) {
  if (!element) return nullptr;
  // Looks at direct children only, not deeper descendants. The type test passes over data nodes,
  // which RapidXML keeps in the same list as the elements.
  for (const XmlNode* child = element->first_node(); child; child = child->next_sibling())
    if (child->type() == rapidxml::node_element && NameMatches(*child, name)) return child;
  return nullptr;
}

const XmlNode* FindSiblingIgnorePrefix(const XmlNode* node, std::string_view name) {
  if (!node) return nullptr;
  // Starts after `node` itself, so FindNodeIgnorePrefix followed by repeated calls of this visits
  // each matching sibling once.
  for (const XmlNode* sibling = node->next_sibling(); sibling; sibling = sibling->next_sibling())
    if (sibling->type() == rapidxml::node_element && NameMatches(*sibling, name)) return sibling;
  return nullptr;
}

// The first match wins, in the order closure, rerouting, speed limit, lane restriction: an element
// with both a rerouting and a "speedLimit" of 50 gives 5. Only direct children count, which is why
// ParseSituationRecord may call it for two elements.
double ExtractTrafficSpeed(const XmlNode* element) {
  // The general type is consulted only when the specific one is absent. Any value other than
  // "roadClosed" falls through to the checks below.
  if (const XmlNode* type = FindNodeIgnorePrefix(element, "networkManagementType")) {
    if (ValueOf(*type) == "roadClosed") return KClosedSpeed;
  } else if (const XmlNode* general = FindNodeIgnorePrefix(element, "generalNetworkManagementType")) {
    if (ValueOf(*general) == "roadClosed") return KClosedSpeed;
  }
  if (FindNodeIgnorePrefix(element, "reroutingManagementType")) return KReroutingSpeed;
  if (const XmlNode* limit = FindNodeIgnorePrefix(element, "speedLimit")) return SpeedLimitValue(ValueOf(*limit));
  if (FindNodeIgnorePrefix(element, "sitRoadOrCarriagewayOrLaneManagement") ||
      FindNodeIgnorePrefix(element, "roadOrCarriagewayOrLaneManagementType"))
    return KLaneRestrictionSpeed;
  return KNoRestriction;
}

// Checks validity, then takes the identifier, the speed and the location, returning false at the
// first thing that rules the record out. By then the event may be partly filled, so a caller
// should use it only after true.
bool ParseSituationRecord(const XmlNode* record, TrafficEvent& event) {
  if (!record) return false;
  const XmlNode* detail = record;
  const XmlNode* first = record->first_node();
  // Some records hold their content in a first child such as
  // "sitRoadOrCarriagewayOrLaneManagement", others hold it directly. `detail` is whichever element
  // has the content, so the lookups below serve both forms.
  if (first && first->type() == rapidxml::node_element && Contains(NameOf(*first), "Management")) detail = first;

  // A record without a validity status counts as in force.
  if (const XmlNode* status = ChildAtPath(detail, {"validity", "validityStatus"})) {
    const std::string_view value = ValueOf(*status);
    if (Contains(value, "suspended") || Contains(value, "ended")) return false;
  }

  // The record's own id comes first, then the detail's "id" and "idG" attributes, then an "idG"
  // element. When none exists the event keeps the identifier it came with.
  const rapidxml::xml_attribute<char>* id = record->first_attribute("id");
  if (!id) id = detail->first_attribute("id");
  if (!id) id = detail->first_attribute("idG");
  if (id) {
    event.Location.Id = String(id->value(), id->value_size());
  } else if (const XmlNode* idElement = FindNodeIgnorePrefix(detail, "idG")) {
    event.Location.Id = String(idElement->value(), idElement->value_size());
  }

  double speed = ExtractTrafficSpeed(record);
  if (speed == KNoRestriction) speed = ExtractTrafficSpeed(detail);
  // A speed that is no number cannot limit anything: the record is as
  // unusable as one without a speed.
  if (speed == KNoRestriction || !std::isfinite(speed)) return false;
  event.TrafficInfo.Speed = speed;

  const XmlNode* group = ChildAtPath(detail, {"locationReference", "locLocationGroupByList"});
  if (!group) group = FindNodeIgnorePrefix(record, "groupOfLocations");
  if (!group) group = FindNodeIgnorePrefix(detail, "groupOfLocations");
  if (!group) return false;
  // May still be null here. BinaryLocation then finds nothing and the GML reading below decides.
  const XmlNode* contained = FindNodeIgnorePrefix(group, "locationContainedInGroup");
  if (!contained) contained = FindNodeIgnorePrefix(group, "locationContainedInItinerary");

  if (const XmlNode* binary = BinaryLocation(contained)) {
    // A malformed location makes this record unusable, not the whole
    // publication.
    try {
      event.Location.Points =
          DecodeLineLocation(DecodeBase64(std::string(ValueOf(*binary))), event.PositiveOffset, event.NegativeOffset);
    } catch (const std::invalid_argument&) {
      return false;
    }
    event.Location.Type = LocationRefType::Line;
    return true;
  }

  // Without an OpenLR line the location comes from GML. It has no offsets, so values left in the
  // event by its caller are cleared together with the points.
  std::vector<LRPoint>& points = event.Location.Points;
  points.clear();
  event.PositiveOffset = 0;
  event.NegativeOffset = 0;
  // The lines of all contained locations are joined into one list of points in document order,
  // whereas the OpenLR branch uses only the first contained location.
  for (const XmlNode* child = group->first_node(); child; child = child->next_sibling()) {
    if (child->type() != rapidxml::node_element) continue;
    const std::string_view name = NameOf(*child);
    if (!Contains(name, "locationContainedInGroup") && !Contains(name, "locationContainedInItinerary")) continue;
    // Both wrappers are optional: when one is missing the search goes on from the element already
    // reached.
    const XmlNode* line = ChildOrSelf(ChildOrSelf(child, "locLinearLocation"), "gmlLineString");
    const XmlNode* posList = ChildAtPath(line, {"locGmlLineString", "posList"});
    // A location without a posList is passed over, but one bad coordinate drops the whole record.
    if (posList && !AppendPosList(ValueOf(*posList), points)) return false;
  }
  // Counted after near-duplicates were left out, so a line whose points all coincide is refused
  // too.
  if (points.size() < 2) return false;
  event.Location.Type = LocationRefType::Line;
  return true;
}

std::vector<TrafficEvent> ParseDatex2Xml(const std::string& text) {
  // Declared before the document and therefore destroyed after it, since the nodes point into this
  // buffer.
  std::vector<char> buffer;
  const std::unique_ptr<rapidxml::xml_document<char>> document = ParseText(text, buffer);
  std::vector<TrafficEvent> events;
  const XmlNode* node = document->first_node();
  if (node && node->type() == rapidxml::node_declaration) node = node->next_sibling();
  if (!node) return events;
  // The name is compared with its prefix here, unlike the other lookups. Each wrapper is then
  // stepped through if present.
  if (NameOf(*node) == "SOAP:Envelope") node = ChildOrSelf(node, "Body");
  node = ChildOrSelf(node, "d2LogicalModel");
  const XmlNode* publication = FindNodeIgnorePrefix(node, "payloadPublication");
  // A "D2Payload" root has no "payloadPublication" child and is itself the publication. A document
  // that has neither gives an empty list, not an error.
  if (!publication && NameOf(*node) == "D2Payload") publication = node;
  if (!publication) return events;
  for (const XmlNode* situation = FindNodeIgnorePrefix(publication, "situation"); situation;
       situation = FindSiblingIgnorePrefix(situation, "situation")) {
    for (const XmlNode* record = FindNodeIgnorePrefix(situation, "situationRecord"); record;
         record = FindSiblingIgnorePrefix(record, "situationRecord")) {
      // A new event for each record, because a refused record may leave its identifier or speed
      // behind.
      TrafficEvent event;
      if (ParseSituationRecord(record, event)) events.push_back(std::move(event));
    }
  }
  return events;
}

void ParseTomTomJson(const std::string& /*text*/) { throw Result(KErrorUnimplemented); }

}  // namespace OpenLR

// Here the root element is the situation record itself, with no publication around it. The
// exceptions of ParseText pass to the caller, and a document without a root gives false.
bool TrafficEvent::CreateFromDatex2Xml(const std::string& text, TrafficEvent& event) {
  std::vector<char> buffer;
  const std::unique_ptr<rapidxml::xml_document<char>> document = OpenLR::ParseText(text, buffer);
  const OpenLR::XmlNode* node = document->first_node();
  if (node && node->type() == rapidxml::node_declaration) node = node->next_sibling();
  return OpenLR::ParseSituationRecord(node, event);
}

}  // namespace VeldspireCore
