// The Mapbox web services (directions and geocoding): where they are
// reached and how one answer is fetched. The address of the services is one
// process-wide setting whose default is the public HTTPS endpoint; since
// every request carries the access token, only an https address, or an
// http address of a loopback host, is accepted.
#pragma once

#include <cstdint>
#include <string>

namespace VeldspireCore::Mapbox {

// The public endpoint of the services.
constexpr const char* KDefaultServiceUrl = "https://api.mapbox.com";
// The largest answer accepted.
constexpr uint64_t KMaxAnswerBytes = uint64_t(32) << 20;

// The scheme and host (and port) that requests go to, without a trailing
// "/".
std::string ServiceUrl();
// Replaces the address (one trailing "/" dropped); an empty text restores
// the default. KErrorInvalidArgument, changing nothing, for an address that
// is neither https nor http to a loopback host.
void SetServiceUrl(const std::string& url);

// GETs the service address followed by `pathAndQuery` and returns the
// body. KErrorInternetIo for a status outside 200 to 299 (0 when there was
// no answer or the answer passed KMaxAnswerBytes). The URL holds the token:
// it is never logged, and no failure carries it.
std::string ReadService(const std::string& pathAndQuery);

}  // namespace VeldspireCore::Mapbox
