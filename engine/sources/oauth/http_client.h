// A small HTTPS client for the Microsoft identity platform: certificates are
// checked against the system trust store, redirects are never followed, and
// every request has a connect and a whole-request time limit. Errors never
// carry the request URL (it could hold a code or a hint).
//
// One client may be used from several threads at once; each request blocks
// its caller, so call it from the blocking pool, never from a network thread.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tolm::oauth {

struct HttpSettings {
  std::chrono::milliseconds connect_timeout{30'000};
  std::chrono::milliseconds request_timeout{60'000};
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

class HttpClient {
 public:
  explicit HttpClient(HttpSettings settings) : settings_(settings) {}
  // Fails with a short description of what went wrong (no URL).
  std::expected<HttpResponse, std::string> post(const std::string& url,
                                                const std::vector<std::string>& headers,
                                                const std::string& body) const;

 private:
  HttpSettings settings_;
};

}  // namespace tolm::oauth
