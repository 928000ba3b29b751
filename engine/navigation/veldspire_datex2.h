// DATEX II traffic publications read into traffic events: the situation
// records that are in force, express a speed and carry a line location (an
// OpenLR binary line in Base64 or a GML line string). Stateless; runs on
// the caller's thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "navigation/veldspire_traffic.h"

namespace rapidxml {
template <class Ch>
class xml_node;
}  // namespace rapidxml

namespace VeldspireCore {
namespace OpenLR {

using XmlNode = rapidxml::xml_node<char>;

// Publications come from the network, and the XML parser descends into
// nested elements recursively: text nesting deeper than this is refused
// before it is parsed.
inline constexpr size_t KMaxTrafficXmlNesting = 1000;

// The events of a publication (UTF-8), one per usable situation record, in
// document order. The publication may be wrapped in a "SOAP:Envelope" and
// "Body" and a "d2LogicalModel". A record that is suspended or ended,
// expresses no usable speed or has no usable location (a malformed OpenLR
// location, coordinates out of range) is skipped. Text that is not well
// formed throws the XML parser's exception; nesting deeper than
// KMaxTrafficXmlNesting throws KErrorCorrupt before parsing.
std::vector<TrafficEvent> ParseDatex2Xml(const std::string& text);

// Fills the event from a situation record element: identifier, speed and
// line location, its type Line; false when the record is not usable.
bool ParseSituationRecord(const XmlNode* record, TrafficEvent& event);

// The speed in km/h that the element's children express: 0 for a road
// closure, 5 for a rerouting, the value of a "speedLimit", 20 for a lane
// restriction, 255 for none. A "speedLimit" that is no finite number gives
// NaN, which makes the record unusable.
double ExtractTrafficSpeed(const XmlNode* element);

// The first child element of `element` whose name without its namespace
// prefix is `name`, and the next such sibling after `node`; null when
// there is none or the element is null.
const XmlNode* FindNodeIgnorePrefix(const XmlNode* element, std::string_view name);
const XmlNode* FindSiblingIgnorePrefix(const XmlNode* node, std::string_view name);

// TomTom's JSON traffic format is not read: throws KErrorUnimplemented.
[[noreturn]] void ParseTomTomJson(const std::string& text);

}  // namespace OpenLR
}  // namespace VeldspireCore
