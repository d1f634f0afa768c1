// libcurl behind the S3 destination. Each exchange drives one easy handle in
// its own multi handle, so every wait can be bounded by our own clocks and
// woken by a stop request. Finished (multi, easy) pairs go back to a small
// pool: the multi handle keeps the open connections, so later requests of the
// same destination reuse them.
#include "sinks/s3/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

namespace tolm::sinks::s3 {
namespace {

// Bounds the waiting pairs, not the exchanges in flight: take() builds a new pair whenever the
// pool is empty, and give_back() drops a pair that finds sixteen already waiting. Dropping it also
// closes the connections its multi handle keeps.
constexpr std::size_t kMaxIdleSlots = 16;
// Longest single wait in curl_multi_poll, so drive() looks at its clocks and the stop token about
// ten times a second even when the network is silent.
constexpr auto kPollSlice = std::chrono::milliseconds(100);

// Owns one pair. The null checks let take() discard a half-built pair, and the easy handle goes
// first because it must not outlive its use by the multi handle.
struct Slot {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  ~Slot() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
  }
};

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Shifts only A to Z, by 32 ('E' 69 becomes 'e' 101), whatever the locale. Stored header names and
// looked-up names both pass through here, so a plain comparison is enough in header().
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  });
  return out;
}

// The parameter is unsigned char so that bytes from 0x80 up compare as large values and fail,
// instead of turning negative. An empty value passes.
bool visible_ascii(std::string_view v) {
  return std::all_of(v.begin(), v.end(), [](unsigned char c) { return c == '\t' || (c >= 0x20 && c < 0x7F); });
}

// Clients may be created on several threads at once, and call_once makes the later ones wait until
// libcurl's global set-up has finished.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

SinkError network_error_of(int curl_code) {
  const auto code = static_cast<CURLcode>(curl_code);
  switch (code) {
    // The secure connection failed: a certificate not trusted or not valid
    // for the name, or a server that answers the handshake with something
    // that is not TLS.
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
      return SinkError::network(curl_easy_strerror(code), SinkError::NetworkCause::secureConnection);
    // Reached, but what answered is no HTTP server (an S3 endpoint speaks
    // HTTP): curl reads a reply without a status line as HTTP/0.9, which it
    // refuses, or finds the reply malformed.
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
      return SinkError::network(curl_easy_strerror(code), SinkError::NetworkCause::notHttp);
    default:
      return SinkError::network(curl_easy_strerror(code));
  }
}

struct HttpClient::Impl {
  Options options;
  std::mutex mutex;
  std::vector<std::unique_ptr<Slot>> idle;

  // Takes the pair returned last, whose connections are the likeliest to be still open. A new pair
  // is built outside the lock; null means libcurl gave no handle, and whichever half exists is
  // freed with the Slot.
  std::unique_ptr<Slot> take() {
    {
      std::lock_guard lock(mutex);
      if (!idle.empty()) {
        auto slot = std::move(idle.back());
        idle.pop_back();
        return slot;
      }
    }
    auto slot = std::make_unique<Slot>();
    slot->multi = curl_multi_init();
    slot->easy = curl_easy_init();
    if (slot->multi == nullptr || slot->easy == nullptr) return nullptr;
    return slot;
  }
  // The easy handle must be detached and reset before it comes here, since take() hands pairs out
  // as they are.
  void give_back(std::unique_ptr<Slot> slot) {
    std::lock_guard lock(mutex);
    if (idle.size() < kMaxIdleSlots) idle.push_back(std::move(slot));
  }
};

// State of one transfer. libcurl holds the raw address of this object for its callbacks, so it
// stays in one heap allocation while the owning unique_ptr moves from start() into the
// HttpExchange.
struct HttpExchange::Impl {
  std::shared_ptr<HttpClient::Impl> client;
  std::unique_ptr<Slot> slot;
  bool attached = false;
  std::unique_ptr<curl_slist, SlistDeleter> header_list;
  std::unique_ptr<BodySource> body;
  std::optional<std::chrono::nanoseconds> stall_timeout;
  std::optional<std::chrono::nanoseconds> read_timeout;

  Clock::time_point last_read = Clock::now();
  Clock::time_point last_progress = Clock::now();
  int status = 0;
  Headers headers;
  bool headers_done = false;
  std::deque<Bytes> pending;
  bool done = false;
  CURLcode result = CURLE_OK;
  std::error_code body_error;

  // Detach, reset, then give back, in that order. The reset makes the easy handle forget the
  // callback pointers and the header list while both still exist, because members are destroyed
  // only after this body. `attached` is false when start() failed before the handle joined the
  // multi handle.
  ~Impl() {
    if (!slot) return;
    if (attached) curl_multi_remove_handle(slot->multi, slot->easy);
    curl_easy_reset(slot->easy);
    // A transfer cut short closes its connection; the slot itself is reusable.
    client->give_back(std::move(slot));
  }

  // Called by libcurl once per header line, status lines and the closing blank line included.
  // "HTTP/1.1 200 OK" yields 200 from the three characters after the first space, and a new status
  // line discards the headers gathered so far. Returning anything but n would make libcurl abort
  // the transfer.
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<Impl*>(user);
    std::size_t n = size * count;
    std::string_view line(data, n);
    self->last_read = Clock::now();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      auto space = line.find(' ');
      self->status = space == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
      self->headers.clear();
      self->headers_done = false;
    } else if (line.empty()) {
      // An interim 1xx answer also ends in a blank line; it must not release start(), which waits
      // for the final status.
      if (self->status >= 200) self->headers_done = true;
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      auto value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      self->headers.emplace_back(lower(line.substr(0, colon)), std::string(value));
    }
    return n;
  }

  // Copies the bytes, as libcurl's buffer is valid only during the call. One curl_multi_perform
  // may deliver several pieces, and some may come along with the headers, so they queue in
  // `pending` until next_chunk() takes them.
  static std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<Impl*>(user);
    std::size_t n = size * count;
    self->last_read = Clock::now();
    if (n > 0) self->pending.emplace_back(reinterpret_cast<std::uint8_t*>(data), reinterpret_cast<std::uint8_t*>(data) + n);
    return n;
  }

  // Being asked for more means that the connection is taking the body, so this is what pushes the
  // upload watchdog forward. A failed read is kept in body_error, because libcurl itself would
  // report only an aborted callback.
  static std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<Impl*>(user);
    self->last_progress = Clock::now();
    if (!self->body) return 0;
    auto n = self->body->read(std::span(reinterpret_cast<std::uint8_t*>(buffer), size * count));
    if (!n) {
      self->body_error = n.error();
      return CURL_READFUNC_ABORT;
    }
    return *n;
  }

  // Runs the transfer until `ready` holds or it ends. `idle` bounds the wait
  // for the next bytes of the answer from `since`.
  template <typename Ready>
  std::expected<void, SinkError> drive(Ready ready, std::optional<std::chrono::nanoseconds> idle,
                                       Clock::time_point since, std::stop_token stop) {
    // curl_multi_wakeup may be called from another thread, so a stop request ends a poll early.
    // The callback is deregistered when drive() returns, before the pair can go back to the pool.
    std::stop_callback wake(stop, [multi = slot->multi] { curl_multi_wakeup(multi); });
    while (!ready()) {
      // A transfer that ended cleanly returns success even though `ready` does not hold;
      // next_chunk() then finds nothing queued and reports the end of the body.
      if (done) return finished_error();
      if (stop.stop_requested()) return std::unexpected(SinkError::cancelled());
      auto now = Clock::now();
      std::optional<Clock::time_point> limit;
      bool stalled_upload = false;
      // One limit applies at a time. Until the headers are in, an upload is judged by its body
      // progress; after that the caller's `idle` counts, and the client's read time-out applies
      // only when neither does.
      if (stall_timeout && !headers_done) {
        limit = last_progress + *stall_timeout;
        stalled_upload = true;
      } else if (idle) {
        // Time the caller spent between two calls must not count. With the last bytes at 0 s, a
        // call at 50 s and an idle limit of 10 s, the limit is 60 s and not 10 s.
        limit = std::max(last_read, since) + *idle;
      } else if (read_timeout) {
        limit = last_read + *read_timeout;
      }
      if (limit && now >= *limit) {
        if (stalled_upload) return std::unexpected(SinkError::network("upload stalled: timed out"));
        if (idle) return std::unexpected(SinkError::network("timed out reading the response"));
        return std::unexpected(network_error_of(CURLE_OPERATION_TIMEDOUT));
      }
      auto slice = std::chrono::duration_cast<std::chrono::milliseconds>(kPollSlice);
      if (limit) {
        // Rounds up so that 0.4 ms left becomes a 1 ms wait; rounding down would give zero and
        // spin until the limit. With 30 ms left the poll lasts 30 ms instead of 100.
        slice = std::min(slice, std::chrono::ceil<std::chrono::milliseconds>(*limit - now));
      }
      int running = 0;
      if (curl_multi_poll(slot->multi, nullptr, 0, static_cast<int>(std::max<long>(slice.count(), 1)), nullptr) !=
          CURLM_OK) {
        return std::unexpected(SinkError::network("connection polling failed"));
      }
      curl_multi_perform(slot->multi, &running);
      int left = 0;
      // The multi handle drives a single easy handle, so a DONE message can only concern this
      // exchange. The result is copied at once because the message does not survive further calls.
      while (CURLMsg* message = curl_multi_info_read(slot->multi, &left)) {
        if (message->msg == CURLMSG_DONE) {
          done = true;
          result = message->data.result;
        }
      }
    }
    return {};
  }

  // The body's own error comes first, since an aborted read also leaves a libcurl error in
  // `result` that says less.
  std::expected<void, SinkError> finished_error() const {
    if (body_error) return std::unexpected(SinkError::io(body_error));
    if (result != CURLE_OK) return std::unexpected(network_error_of(result));
    return {};
  }
};

HttpClient::HttpClient(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::~HttpClient() = default;

std::expected<std::shared_ptr<HttpClient>, SinkError> HttpClient::create(Options options) {
  global_init();
  auto impl = std::make_shared<Impl>();
  impl->options = options;
  // Probe that a handle with TLS can be built here at all.
  auto slot = impl->take();
  if (!slot) return std::unexpected(SinkError::invalid_config("HTTP client setup failed"));
  if (curl_easy_setopt(slot->easy, CURLOPT_SSL_VERIFYPEER, 1L) != CURLE_OK) {
    return std::unexpected(SinkError::invalid_config("TLS setup failed"));
  }
  curl_easy_reset(slot->easy);
  // The probed pair becomes the first one in the pool, so the first request does not build
  // another.
  impl->give_back(std::move(slot));
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(impl)));
}

// Sets up a pair, attaches it and drives it until the final headers are in. On an early return the
// destructor of `ex` cleans up and gives the pair back. An HTTP error status is still a success
// here; judging it is left to the caller.
std::expected<std::unique_ptr<HttpExchange>, SinkError> HttpClient::start(HttpRequest request, std::stop_token stop) {
  auto ex = std::make_unique<HttpExchange::Impl>();
  ex->client = impl_;
  ex->slot = impl_->take();
  if (!ex->slot) return std::unexpected(SinkError::network("out of connection handles"));
  ex->body = std::move(request.body);
  ex->stall_timeout = request.stall_timeout;
  ex->read_timeout = impl_->options.read_timeout;

  CURL* e = ex->slot->easy;
  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for its time-outs, which is not sound in a program with
  // several threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // A redirect comes back as a plain 3xx status. The signature made by S3Sink::send covers host
  // and path, so it would not fit another location.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  // Tests point this at their own CA; the check itself is never turned off.
  if (const char* ca = std::getenv("SSL_CERT_FILE"); ca != nullptr && *ca != '\0') {
    curl_easy_setopt(e, CURLOPT_CAINFO, ca);
  }
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::max<long long>(
                       1, std::chrono::duration_cast<std::chrono::milliseconds>(impl_->options.connect_timeout).count())));
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 65536L);
  curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, 262144L);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HttpExchange::Impl::on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, ex.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpExchange::Impl::on_write);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, ex.get());

  curl_slist* list = nullptr;
  for (const auto& [name, value] : request.headers) {
    // "name;" is curl's way of sending a header with an empty value.
    auto line = value.empty() ? name + ";" : name + ": " + value;
    list = curl_slist_append(list, line.c_str());
  }
  // Neither header is signed or wanted: no 100-continue round trip, no Accept.
  list = curl_slist_append(list, "Expect:");
  list = curl_slist_append(list, "Accept:");
  // libcurl keeps only the pointer to the list, so the exchange has to own it for as long as the
  // transfer may run.
  ex->header_list.reset(list);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);

  const auto& m = request.method;
  if (m == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (m == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (m == "DELETE") {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "DELETE");
  } else {
    // PUT and POST always carry a body, possibly empty (Content-Length: 0).
    curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
    // The upload option makes libcurl send PUT; this replaces only the word in the request line
    // and leaves the body handling alone.
    if (m != "PUT") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
    curl_off_t length = ex->body ? static_cast<curl_off_t>(ex->body->length()) : 0;
    // With the size known beforehand libcurl sends a Content-Length instead of a chunked body.
    curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, length);
    curl_easy_setopt(e, CURLOPT_READFUNCTION, &HttpExchange::Impl::on_read);
    curl_easy_setopt(e, CURLOPT_READDATA, ex.get());
  }

  if (curl_multi_add_handle(ex->slot->multi, e) != CURLM_OK) {
    return std::unexpected(SinkError::network("could not start the request"));
  }
  ex->attached = true;
  // Both clocks start here, so the set-up above does not eat into the time-outs.
  auto now = Clock::now();
  ex->last_read = now;
  ex->last_progress = now;
  auto* raw = ex.get();
  if (auto ok = raw->drive([raw] { return raw->headers_done; }, std::nullopt, now, stop); !ok) {
    return std::unexpected(ok.error());
  }
  return std::make_unique<HttpExchange>(std::move(ex));
}

HttpExchange::HttpExchange(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpExchange::~HttpExchange() = default;

int HttpExchange::status() const { return impl_->status; }

std::optional<std::string> HttpExchange::header(std::string_view name) const {
  auto wanted = lower(name);
  for (const auto& [n, v] : impl_->headers) {
    if (n == wanted) {
      if (!visible_ascii(v)) return std::nullopt;
      return v;
    }
  }
  return std::nullopt;
}

// Hands out queued pieces before it looks at an error, so bytes that arrived ahead of a failure
// still reach the caller and the failure follows once the queue is empty. After the end, further
// calls keep returning nullopt.
std::expected<std::optional<Bytes>, SinkError> HttpExchange::next_chunk(std::chrono::nanoseconds idle,
                                                                        std::stop_token stop) {
  auto* ex = impl_.get();
  if (ex->pending.empty() && !ex->done) {
    if (auto ok = ex->drive([ex] { return !ex->pending.empty(); }, idle, Clock::now(), stop); !ok) {
      return std::unexpected(ok.error());
    }
  }
  if (ex->pending.empty()) {
    if (auto ok = ex->finished_error(); !ok) return std::unexpected(ok.error());
    return std::optional<Bytes>();
  }
  Bytes chunk = std::move(ex->pending.front());
  ex->pending.pop_front();
  return std::optional<Bytes>(std::move(chunk));
}

}  // namespace tolm::sinks::s3
