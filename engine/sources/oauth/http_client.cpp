// libcurl behind the sign-in client.
#include "sources/oauth/http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace tolm::oauth {

namespace {

// curl_easy_init would do this setup itself if needed, but that is not thread-safe in every
// libcurl version; call_once makes concurrent first requests wait for one setup.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Token answers are small; anything far larger is not one.
constexpr std::size_t kMaxBody = 1 << 20;

// curl may deliver the body in several pieces, so the limit applies to the running total. Any
// return value other than `n` ends the transfer with an error, and post then returns that error
// instead of a partial body.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  std::size_t n = size * count;
  if (body->size() + n > kMaxBody) return 0;  // makes curl fail the transfer
  body->append(data, n);
  return n;
}

}  // namespace

std::expected<HttpResponse, std::string> HttpClient::post(const std::string& url,
                                                          const std::vector<std::string>& headers,
                                                          const std::string& body) const {
  global_init();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected(std::string("cannot create an HTTP request"));
  std::unique_ptr<curl_slist, SlistDeleter> list;
  for (const auto& h : headers) {
    // On failure curl leaves the existing list alone, and `list` still frees it. On success the
    // returned head is usually the pointer already owned, so it is released first; reset alone
    // would free the list just extended.
    curl_slist* appended = curl_slist_append(list.get(), h.c_str());
    if (appended == nullptr) return std::unexpected(std::string("out of memory"));
    list.release();
    list.reset(appended);
  }
  HttpResponse response;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect comes back to the caller as a 3xx status, and the posted body is not sent on to
  // another address.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for timeouts, which does not suit a process with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connect_timeout.count()));
  // Limits the whole request, connecting included.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.request_timeout.count()));
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  // curl keeps only the pointer, so `body` must outlive the transfer, which it does because
  // curl_easy_perform blocks. The explicit size lets it contain NUL bytes.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &response.body);
  CURLcode rc = curl_easy_perform(c);
  // Only transfer failures end here; an HTTP error such as 400 is a normal response with its
  // status and body.
  if (rc != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(rc)));
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace tolm::oauth
