/*
 * Fetches service answers with a blocking GET against one process-wide address. ReadService copies
 * that address under the mutex and transfers without holding it, so a change made meanwhile
 * affects only later requests.
 */
#include "online/veldspire_mapbox_service.h"

#include <mutex>

#include "base/veldspire_result.h"
#include "online/tolvek.h"
#include "online/veldspire_mvt_client.h"

namespace VeldspireCore::Mapbox {

namespace {

constexpr int KServicePollMilliseconds = 100;
constexpr int KServiceConnectTimeoutMs = 10000;

std::mutex& ServiceUrlMutex() {
  static std::mutex mutex;
  return mutex;
}

// The reference leads to shared state: hold ServiceUrlMutex for as long as it is used.
std::string& ServiceUrlValue() {
  static std::string url = KDefaultServiceUrl;
  return url;
}

}  // namespace

std::string ServiceUrl() {
  std::lock_guard<std::mutex> lock(ServiceUrlMutex());
  // The copy is complete before the lock is released.
  return ServiceUrlValue();
}

void SetServiceUrl(const std::string& url) {
  std::string value = url.empty() ? std::string(KDefaultServiceUrl) : url;
  if (value.back() == '/') value.pop_back();
  // The text "/" is empty once its slash is dropped, hence this second check. Throwing before the
  // assignment keeps the old address.
  if (value.empty() || !Mvt::IsSafeTileUrl(value)) throw Result(KErrorInvalidArgument);
  std::lock_guard<std::mutex> lock(ServiceUrlMutex());
  ServiceUrlValue() = std::move(value);
}

std::string ReadService(const std::string& pathAndQuery) {
  Tolvek::Init(nullptr);
  const std::string url = ServiceUrl() + pathAndQuery;
  Tolvek::Request request(url.c_str());
  request.AddHeader("Accept", "application/json");
  request.SetMethod("GET");
  request.SetTimeout(KServiceConnectTimeoutMs);
  request.SetMaxBodySize(KMaxAnswerBytes);
  const Tolvek::Response response = request.Send();
  // The worker wakes the wait when the transfer completes.
  while (!response.WaitForCompletion(KServicePollMilliseconds)) {
  }
  const int32_t status = response.Status();
  // A 3xx status that gets this far fails too.
  if (status < 200 || status > 299) throw Result(KErrorInternetIo);
  return response.Body();
}

}  // namespace VeldspireCore::Mapbox
