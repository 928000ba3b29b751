/*
 * Lays route tables out as one fuzz input, takes them apart again, and makes route requests on a
 * map while checking the figures that come back. TakeRouteTables undoes what RouteTablesFuzzInput
 * writes, once the caller has taken off the two leading bytes. RouteThroughServer never looks at
 * the tables: it gets the finished map, and its flags byte picks the two points, the requests, and
 * whether a server or a bare router answers them.
 */
#include "fuzz_routing.h"

#include <algorithm>
#include <cmath>

#include "base/veldspire_result.h"
#include "geometry/veldspire_outline.h"
#include "routing/veldspire_road_matching.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_param.h"
#include "routing/veldspire_route_server.h"
#include "routing/veldspire_router.h"

using namespace VeldspireCore;

namespace VeldspireFuzz {

std::vector<std::vector<uint8_t>> TakeRouteTables(FuzzInput& input, size_t count) {
  std::vector<std::vector<uint8_t>> tables;
  // Stops early when the input runs out, so fewer than `count` tables can come back; the push
  // after the loop means there is at least one, possibly empty.
  for (size_t k = 0; k + 1 < count && input.Size() > 0; k++) {
    size_t length = 0;
    for (int i = 0; i < 3; i++) length = (length << 8) | input.TakeByte();
    length = std::min(length, input.Size());
    tables.emplace_back(input.Data(), input.Data() + length);
    input = FuzzInput(input.Data() + length, input.Size() - length);
  }
  tables.push_back(input.Rest());
  return tables;
}

std::vector<uint8_t> RouteTablesFuzzInput(uint8_t flags, uint8_t variant,
                                          const std::vector<std::vector<uint8_t>>& tables) {
  std::vector<uint8_t> bytes = {flags, variant};
  for (size_t k = 0; k < tables.size(); k++) {
    if (k + 1 < tables.size()) {
      const size_t length = tables[k].size();
      // Three bytes hold lengths up to 16777215: 70000 is written as 01 11 70. The last table gets
      // no length, since it runs to the end.
      for (int shift : {16, 8, 0}) bytes.push_back(uint8_t(length >> shift));
    }
    bytes.insert(bytes.end(), tables[k].begin(), tables[k].end());
  }
  return bytes;
}

namespace {

RoutePointInternal RouteFuzzPoint(Point p) {
  RoutePointInternal point;
  point.Point = p;
  return point;
}

}  // namespace

void RouteThroughServer(const std::shared_ptr<CMap>& map, const std::vector<Point>& points, uint8_t flags) {
  if (points.size() < 2) return;
  // Flags 0x3B pick points 3 and 2 of four; with only two points the remainders give 1 and 0.
  const size_t first = (flags & 3) % points.size();
  size_t second = ((flags >> 2) & 3) % points.size();
  // At least two points are left here, so the next one differs from the first.
  if (second == first) second = (first + 1) % points.size();
  const Point a = points[first];
  const Point b = points[second];
  RouteParam request;
  request.RoutePoints = {RouteFuzzPoint(a), RouteFuzzPoint(b)};
  const auto checkRoute = [](const Route& route) {
    VELDSPIRE_FUZZ_CHECK(std::isfinite(route.Distance) && route.Distance >= 0);
    VELDSPIRE_FUZZ_CHECK(std::isfinite(route.Time) && route.Time >= 0);
  };
  const auto expected = [](const Result& result) { VELDSPIRE_FUZZ_CHECK(result.Code() != KErrorNone); };
  const uint32_t rangeLimit = RouteServer::RangeCostLimit(90, true);
  // Each request has its own try block, so a reported failure in one does not keep the next from
  // running.
  if (flags & KRouteFuzzServer) {
    RouteServer server(map, RouterType::None);
    try {
      if (const std::unique_ptr<Route> route = server.CreateRoute(request, nullptr)) checkRoute(*route);
    } catch (const Result& result) {
      expected(result);
    }
    try {
      if (flags & KRouteFuzzRange) server.Range(request.Profile, request.ProfileIndex, a, 90, true);
    } catch (const Result& result) {
      expected(result);
    }
    try {
      if (flags & KRouteFuzzMatrix)
        server.TimeAndDistanceMatrix(request.Profile, request.ProfileIndex, {a, b}, {b, a}, LocationMatchParam(),
                                     nullptr);
    } catch (const Result& result) {
      expected(result);
    }
    return;
  }
  std::unique_ptr<Router::CRouter> router;
  try {
    router = Router::CreateRouter(map, RouterType::None);
    router->SetProfile(request.Profile);
    router->SetProfileInternal();
  } catch (const Result& result) {
    expected(result);
    return;
  }
  try {
    router->CalculateRoute(request.RoutePoints[0], request.RoutePoints[1], false, nullptr, nullptr);
    if (const std::unique_ptr<Route> route = router->CreateRoute()) checkRoute(*route);
  } catch (const Result& result) {
    expected(result);
  }
  try {
    if (flags & KRouteFuzzRange) router->Range(a, rangeLimit);
  } catch (const Result& result) {
    expected(result);
  }
  try {
    if (flags & KRouteFuzzMatrix) router->TimeAndDistanceMatrix({a, b}, {b, a}, LocationMatchParam(), nullptr);
  } catch (const Result& result) {
    expected(result);
  }
}

}  // namespace VeldspireFuzz
