// Reading routes from their XML form: the content handler that fills a
// route from the elements "VeldspireRoute", "VeldspireRouteProfile" (read by
// an embedded profile handler), "segment", "turn" and "point".
#pragma once

#include <cstdint>

#include "base/veldspire_sax.h"
#include "routing/veldspire_route_profile_xml.h"

namespace VeldspireCore {

class Projection;
class Route;

// The start tag of a GPX 1.1 document as this engine writes it, with its
// line end: creator "Veldspire", the namespaces and the schema location.
extern const char KGpxStartTag[];

// Fills a route from one document. Each element checks that it stands
// where it belongs and throws KErrorCorrupt otherwise; points are converted
// from degrees to map units with the projection. Unknown elements and
// attributes are ignored.
class RouteHandler : public Sax::TDefaultHandler {
 public:
  RouteHandler(Route& route, const Projection& projection);

  void EndElement(const MString& uri, const MString& localName, const MString& qName) override;
  void StartElement(const MString& uri, const MString& localName, const MString& qName,
                    const Sax::MAttributes& attributes) override;

  void StartVeldspireRouteElement(const Sax::MAttributes& attributes);
  void StartVeldspireRouteProfileElement(const MString& uri, const MString& localName, const MString& qName,
                                         const Sax::MAttributes& attributes);
  void StartSegmentElement(const Sax::MAttributes& attributes);
  void StartTurnElement(const Sax::MAttributes& attributes);
  void StartPointElement(const Sax::MAttributes& attributes);

 private:
  // The elements that are open, one bit each.
  enum : uint32_t { KRoute = 1, KProfile = 2, KSegment = 4, KTurn = 8, KPoint = 16 };
  // KErrorCorrupt unless every element of `open` is open and none of
  // `closed` is.
  void Require(uint32_t open, uint32_t closed) const;

  Route& m_route;
  const Projection& m_projection;
  uint32_t m_open = 0;
  CRouteProfileHandler m_profileHandler;
};

}  // namespace VeldspireCore
