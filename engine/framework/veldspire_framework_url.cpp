// Framework: reading URLs, for the online services on their own threads.
#include <climits>

#include "framework/veldspire_framework.h"
#include "online/tolvek.h"
#include "online/veldspire_map_client.h"

namespace VeldspireCore {

namespace {

// How long one wait for the response lasts before it is looked at again.
constexpr int KPollMilliseconds = 100;

}  // namespace

std::string Framework::ReadFromUrl(const std::string& url, const std::string& post, int& status) {
  Tolvek::Init(nullptr);
  Tolvek::Request request(url.c_str());
  request.AddHeader("Accept", "application/octet-stream");
  if (post.empty()) {
    request.SetMethod("GET");
  } else {
    // The layer takes the body's length as an int.
    if (post.size() > static_cast<size_t>(INT_MAX)) throw Result(KErrorInvalidArgument);
    request.SetMethod("POST");
    request.AddHeader("Content-Type", "application/octet-stream");
    request.SetBody(post.data(), static_cast<int>(post.size()));
  }
  const Tolvek::Response response = request.Send();
  // The worker wakes the wait when the transfer completes.
  while (!response.WaitForCompletion(KPollMilliseconds)) {
  }
  status = response.Status();
  return response.Body();
}

std::string ReadUrl(const char* url) {
  if (!url) throw Result(KErrorInvalidArgument);
  MapClient client(url);
  return client.ReadAll();
}

}  // namespace VeldspireCore
