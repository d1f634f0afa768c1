// The S3 destination: settings, the send loop with retries, and the object
// operations (single and multipart upload, head, get, list, delete, probes).
#include "sinks/s3/s3_sink.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <mutex>

#include "core/fs/durable_file.h"
#include "sinks/s3/xml.h"
#include "sinks/sink/object_key.h"
#include "sinks/sink/sink_log.h"

namespace tolm::sinks::s3 {
namespace {

constexpr std::string_view kTarget = "tolm_sinks::s3";
constexpr std::size_t kBodySlice = 262144;
constexpr std::size_t kHashChunk = 1048576;
constexpr std::uint32_t kAbortAttempts = 3;

// Must be called right after the failed system call, before anything else can change errno.
std::error_code last_error() { return {errno, std::generic_category()}; }

template <typename T>
std::optional<T> parse_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// S3 uses the literal id "null" for objects stored without versioning, so it is reported as no
// version.
std::optional<std::string> version_of(const Response& response) {
  auto v = header(response, "x-amz-version-id");
  if (!v || *v == "null") return std::nullopt;
  return v;
}

// Shares the buffer instead of copying it and keeps its own offset. send() makes a new one for
// each attempt, which is how a retry starts again at the first byte.
class BytesBody final : public BodySource {
 public:
  explicit BytesBody(SharedBytes bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t length() const override { return bytes_->size(); }
  std::expected<std::size_t, std::error_code> read(std::span<std::uint8_t> out) override {
    // At the end the remaining size is 0, and the 0 returned marks the end of the body.
    auto n = std::min({out.size(), kBodySlice, bytes_->size() - offset_});
    std::copy_n(bytes_->data() + offset_, n, out.data());
    offset_ += n;
    return n;
  }

 private:
  SharedBytes bytes_;
  std::size_t offset_ = 0;
};

// Reads from the current position of the descriptor, which send() has set to the start of the
// range, and stops after `length` bytes even if the file goes on. That keeps a part from running
// into the next one.
class FileBody final : public BodySource {
 public:
  FileBody(fs::UniqueFd fd, std::uint64_t length) : fd_(std::move(fd)), length_(length), left_(length) {}
  std::uint64_t length() const override { return length_; }
  std::expected<std::size_t, std::error_code> read(std::span<std::uint8_t> out) override {
    if (left_ == 0) return 0;
    auto want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left_));
    ssize_t n;
    do {
      n = ::read(fd_.get(), out.data(), want);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return std::unexpected(last_error());
    // The file shrank since it was hashed: never send a short body.
    if (n == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
    left_ -= static_cast<std::uint64_t>(n);
    return static_cast<std::size_t>(n);
  }

 private:
  fs::UniqueFd fd_;
  std::uint64_t length_;
  std::uint64_t left_;
};

// Turns the pull interface of a response into a ChunkSource: an error becomes a value holding the
// error, the end of the body becomes nullopt. The stop token given to get() stays in force for as
// long as the stream is read.
class ResponseChunks final : public ChunkSource {
 public:
  ResponseChunks(Response response, std::chrono::nanoseconds idle, std::stop_token stop)
      : response_(std::move(response)), idle_(idle), stop_(std::move(stop)) {}
  std::optional<std::expected<Bytes, SinkError>> next() override {
    auto chunk = response_.next_chunk(idle_, stop_);
    if (!chunk) return std::expected<Bytes, SinkError>(std::unexpected(chunk.error()));
    if (!*chunk) return std::nullopt;
    return std::expected<Bytes, SinkError>(std::move(**chunk));
  }

 private:
  Response response_;
  std::chrono::nanoseconds idle_;
  std::stop_token stop_;
};

// Waits, unless a stop is requested first.
bool sleep_unless_stopped(std::chrono::nanoseconds wait, std::stop_token stop) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  // The predicate is always false, so a spurious wake-up does not shorten the wait; only the time
  // running out or a stop request ends it.
  cv.wait_for(lock, stop, wait, [] { return false; });
  return !stop.stop_requested();
}

// Owns a libcurl URL handle. The handle may be null when allocation fails, and S3Sink::make checks
// that before it reads any part.
struct CurlUrl {
  CURLU* h = curl_url();
  ~CurlUrl() { curl_url_cleanup(h); }
  std::optional<std::string> get(CURLUPart part, unsigned flags = 0) const {
    char* value = nullptr;
    // A part the URL does not have is reported by libcurl as an error code, so nullopt covers both
    // absence and failure.
    if (curl_url_get(h, part, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
  }
};

// The name ends up in a host name or a path, so only lower-case letters, digits, dots and hyphens
// pass, with a letter or digit at both ends. "a..b" fails because an empty label cannot stand in a
// host name.
bool valid_bucket(std::string_view b) {
  if (b.size() < 3 || b.size() > 63) return false;
  auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (!std::all_of(b.begin(), b.end(), [&](char c) { return alnum(c) || c == '.' || c == '-'; })) return false;
  return alnum(b.front()) && alnum(b.back()) && b.find("..") == std::string_view::npos;
}

}  // namespace

// Two clients because their time-outs differ: `ordinary` limits the wait for an answer, while
// `upload` has no read time-out, since a long upload receives nothing until its body is sent. The
// last two fields stay unknown until connect() has probed the bucket.
struct S3Sink::State {
  S3Config config;
  S3Credentials credentials;
  Target target;
  std::shared_ptr<HttpClient> ordinary;
  std::shared_ptr<HttpClient> upload;
  Versioning versioning = Versioning::Unknown;
  ObjectLock object_lock = ObjectLock::unknown();
};

S3Sink::S3Sink(std::unique_ptr<State> state) : state_(std::move(state)) {}
S3Sink::S3Sink(S3Sink&&) noexcept = default;
S3Sink& S3Sink::operator=(S3Sink&&) noexcept = default;
S3Sink::~S3Sink() = default;
const S3Config& S3Sink::config() const { return state_->config; }
const Target& S3Sink::target() const { return state_->target; }

// Validates the settings and derives the target without any network traffic. Whether the endpoint
// answers and the keys work shows only in the first request.
std::expected<S3Sink, SinkError> S3Sink::make(S3Config config, S3Credentials credentials) {
  if (!valid_bucket(config.bucket)) return std::unexpected(SinkError::invalid_config("invalid bucket name"));
  if (config.region.empty() || credentials.access_key_id.empty()) {
    return std::unexpected(SinkError::invalid_config("region and access key are required"));
  }
  if (config.part_size < 5242880 || config.multipart_threshold < 5242880) {
    return std::unexpected(SinkError::invalid_config("part size must be at least 5 MiB"));
  }
  CurlUrl u;
  if (u.h == nullptr || curl_url_set(u.h, CURLUPART_URL, config.endpoint.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::unexpected(SinkError::invalid_config("invalid endpoint URL"));
  }
  auto host = u.get(CURLUPART_HOST);
  if (!host || host->empty()) return std::unexpected(SinkError::invalid_config("endpoint has no host"));
  auto scheme = u.get(CURLUPART_SCHEME).value_or("");
  if (scheme == "http") {
    if (!config.allow_http && !is_loopback(*host)) {
      return std::unexpected(SinkError::invalid_config("plain http endpoint (use https or allow it explicitly)"));
    }
  } else if (scheme != "https") {
    return std::unexpected(SinkError::invalid_config("endpoint must be http(s)"));
  }
  auto path = u.get(CURLUPART_PATH).value_or("/");
  // An endpoint ending in a bare "?" has an empty query that libcurl may not report, so the text
  // is searched as well.
  bool has_query = u.get(CURLUPART_QUERY).has_value() || config.endpoint.find('?') != std::string::npos;
  if (path != "/" || has_query || u.get(CURLUPART_USER).has_value()) {
    return std::unexpected(SinkError::invalid_config("endpoint must not have a path or query"));
  }
  auto port = u.get(CURLUPART_PORT, CURLU_NO_DEFAULT_PORT);
  std::string host_port = *host + (port ? ":" + *port : "");
  // A wildcard certificate covers a single label, so a bucket such as "my.data" would fail the
  // name check as a host prefix. It falls back to the path form.
  bool virtual_host = config.virtual_host && config.bucket.find('.') == std::string::npos;

  auto state = std::make_unique<State>();
  state->target.base = scheme + "://" + (virtual_host ? config.bucket + "." : "") + host_port;
  state->target.host = (virtual_host ? config.bucket + "." : "") + host_port;
  state->target.path_prefix = virtual_host ? "" : "/" + sigv4::uri_encode(config.bucket, false);

  auto ordinary = HttpClient::create({config.timeout, config.connect_timeout});
  if (!ordinary) return std::unexpected(ordinary.error());
  auto upload = HttpClient::create({std::nullopt, config.connect_timeout});
  if (!upload) return std::unexpected(upload.error());
  state->ordinary = std::move(*ordinary);
  state->upload = std::move(*upload);
  // Moved last, because the lines above still read config.
  state->config = std::move(config);
  state->credentials = std::move(credentials);
  return S3Sink(std::move(state));
}

// Returns the full URL and the encoded path by itself. The signature covers the path exactly as
// sent, so both come from one encoding. A bucket request in virtual-host form has no path of its
// own and uses "/".
std::pair<std::string, std::string> S3Sink::url(std::optional<std::string_view> key, const sigv4::Pairs& query) const {
  const auto& t = state_->target;
  std::string path = key ? t.path_prefix + "/" + sigv4::uri_encode(*key, true) : (t.path_prefix.empty() ? "/" : t.path_prefix);
  auto q = sigv4::canonical_query(query);
  return {t.base + path + (q.empty() ? "" : "?" + q), path};
}

// Runs one request with retries and returns the response with its body still unread. Each round
// signs again, opens the body again and picks a client. Network failures and retryable statuses
// are repeated after a back-off; other errors, a local file error or a stop request included, end
// the call at once.
std::expected<Response, SinkError> S3Sink::send(Req request, std::stop_token stop,
                                                std::optional<std::uint32_t> attempts_override) const {
  const auto& config = state_->config;
  // At least one attempt is made even when the configuration says 0.
  const std::uint32_t attempts = std::max<std::uint32_t>(1, attempts_override.value_or(config.attempts));
  std::optional<std::string_view> key;
  if (request.key) key = *request.key;
  auto [request_url, canonical_path] = url(key, request.query);
  for (std::uint32_t attempt = 1;; ++attempt) {
    // Taken anew for each attempt, because servers refuse a signature whose date is too old and
    // the waits between attempts add up.
    auto now = std::chrono::system_clock::now();
    sigv4::Pairs headers = request.headers;
    headers.emplace_back("x-amz-date", sigv4::amz_date(now));
    headers.emplace_back("x-amz-content-sha256", request.payload_hash);
    sigv4::Pairs signed_headers = headers;
    // The host is signed but not put among the headers to send, since libcurl writes the Host
    // header itself from the URL.
    signed_headers.emplace_back("host", state_->target.host);
    sigv4::Signer signer{state_->credentials.access_key_id, state_->credentials.secret_access_key.reveal(),
                         config.region};
    auto authorization = signer.authorization(
        {method_name(request.method), canonical_path, request.query, signed_headers, request.payload_hash}, now);
    headers.emplace_back("authorization", std::move(authorization));

    HttpRequest http{std::string(method_name(request.method)), request_url, std::move(headers), nullptr, std::nullopt};
    // Empty bytes leave the body null. HttpClient::start then sends a PUT or POST with length 0,
    // and the request goes through the ordinary client with its read time-out.
    if (const auto* bytes = std::get_if<SharedBytes>(&request.body); bytes != nullptr && !(*bytes)->empty()) {
      http.body = std::make_unique<BytesBody>(*bytes);
    } else if (const auto* range = std::get_if<FileRange>(&request.body)) {
      // Opened for each attempt, so a retry reads the range from its start through a descriptor of
      // its own, which the body then owns.
      fs::UniqueFd fd(::open(range->path.c_str(), O_RDONLY | O_CLOEXEC));
      if (!fd) return std::unexpected(SinkError::io(last_error()));
      if (::lseek(fd.get(), static_cast<off_t>(range->offset), SEEK_SET) < 0) {
        return std::unexpected(SinkError::io(last_error()));
      }
      http.body = std::make_unique<FileBody>(std::move(fd), range->length);
    }
    const bool has_body = http.body != nullptr;
    // The upload client has no read time-out, so this watchdog is what limits a stuck upload and
    // the wait for its answer.
    if (has_body) http.stall_timeout = config.timeout;
    auto& client = has_body ? *state_->upload : *state_->ordinary;

    std::optional<std::chrono::nanoseconds> wait_hint;
    auto started = client.start(std::move(http), stop);
    if (!started) {
      // A Network error means that no usable answer came, so a repeat may help. A cancel or a
      // failed read of the body would end the same way again.
      if (started.error().kind() != SinkErrorKind::Network || attempt >= attempts) return std::unexpected(started.error());
    } else {
      Response response(std::move(*started));
      int status = response.status();
      if (status >= 200 && status <= 299) return response;
      if (!is_retryable_status(status) || attempt >= attempts) {
        // The error document is read only for its Code, which refines the classification. If it
        // cannot be read or parsed, the status alone decides.
        auto body = read_limited(response, kSmallBodyLimit, config.timeout, stop);
        std::string code;
        if (body) {
          if (auto root = xml::parse(*body)) code = root->text_of("Code").value_or("");
        }
        return std::unexpected(classify(static_cast<std::uint16_t>(status), code));
      }
      wait_hint = retry_after(response);
    }
    // retry_wait counts from 0, hence the subtraction: the first failure waits on the base delay.
    // With 8 attempts there are at most 7 waits.
    auto wait = config.retry_wait(attempt - 1, wait_hint, jitter());
    const auto wait_ms = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count();
    log_event(LogLevel::Debug, kTarget, "s3 request failed, retrying",
              {{"attempt", std::uint64_t{attempt}},
               {"wait_ms", static_cast<std::uint64_t>(wait_ms < 0 ? 0 : wait_ms)},
               {"retry_after", wait_hint.has_value()}});
    if (!sleep_unless_stopped(wait, stop)) return std::unexpected(SinkError::cancelled());
  }
}

// S3 allows 10,000 parts, so the size grows with the object and is rounded up to a whole MiB. For
// 1 TiB and 64 MiB preferred, a ten-thousandth is about 104.9 MiB, so parts are 105 MiB and 9,987
// of them suffice.
std::uint64_t part_size(std::uint64_t object_size, std::uint64_t preferred) {
  constexpr std::uint64_t kMiB = 1048576;
  std::uint64_t size = std::max(preferred, (object_size + 9999) / 10000);
  return (size + kMiB - 1) / kMiB * kMiB;
}

// Computes MD5 and SHA-256 of a range in one read. `running`, when given, sees the same bytes, so
// calls over consecutive ranges in file order build the digest of the whole file without another
// pass.
std::expected<RangeHash, SinkError> hash_range(const std::filesystem::path& path, std::uint64_t offset,
                                               std::uint64_t length, Sha256Hasher* running, std::stop_token stop) {
  fs::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(SinkError::io(last_error()));
  if (::lseek(fd.get(), static_cast<off_t>(offset), SEEK_SET) < 0) return std::unexpected(SinkError::io(last_error()));
  Md5Hasher md5;
  Sha256Hasher sha;
  // The buffer is never empty, not even for a range of length 0, where the loop is skipped and the
  // digests are those of no data.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(kHashChunk, std::max<std::uint64_t>(length, 1))));
  std::uint64_t left = length;
  while (left > 0) {
    if (stop.stop_requested()) return std::unexpected(SinkError::cancelled());
    auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left));
    ssize_t n = ::read(fd.get(), buffer.data(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(SinkError::io(last_error()));
    // The file ended before the expected length, so it became shorter after its size was taken.
    if (n == 0) return std::unexpected(SinkError::changed_during_upload());
    std::span<const std::uint8_t> chunk(buffer.data(), static_cast<std::size_t>(n));
    md5.update(chunk);
    sha.update(chunk);
    if (running != nullptr) running->update(chunk);
    left -= static_cast<std::uint64_t>(n);
  }
  return RangeHash{md5.finish(), sha.finish()};
}

// Errors that say the bucket does not offer or does not permit the query, as opposed to a failed
// exchange. The probes turn them into "unknown" so that a provider lacking the feature, or a key
// lacking the right, can still connect.
bool probe_fallback(const SinkError& error) {
  switch (error.kind()) {
    case SinkErrorKind::NotFound:
    case SinkErrorKind::AccessDenied: return true;
    case SinkErrorKind::Rejected: return (error.status() >= 400 && error.status() <= 499) || error.status() == 501;
    default: return false;
  }
}

// Chooses the route by kind and size: bytes in memory and files up to the threshold go in one
// request, larger files in parts. A digest supplied in `meta` is compared with the real content,
// so data altered since the caller hashed it is refused.
std::expected<RemoteObject, SinkError> S3Sink::put(std::string_view key_view, const Body& body, const PutMeta& meta,
                                                   std::stop_token stop) const {
  if (auto ok = validate_key(key_view); !ok) return std::unexpected(ok.error());
  std::string key(key_view);
  std::string content_type = meta.content_type.value_or("application/octet-stream");
  if (const auto* bytes = body.as_bytes()) {
    Md5Hasher md5;
    md5.update(**bytes);
    auto sha = sha256(**bytes);
    if (meta.sha256 && *meta.sha256 != sha) return std::unexpected(SinkError::changed_during_upload());
    return put_single(key, *bytes, content_type, md5.finish(), sha, (*bytes)->size(), stop);
  }
  // S3 signs and checks a body by its digest before it is sent.
  if (body.as_producer() != nullptr) return std::unexpected(SinkError::invalid_config("a body made while it is sent"));
  const auto& path = *body.as_file();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(SinkError::io(last_error()));
  auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > kMaxObjectSize) return std::unexpected(SinkError::too_large(size, kMaxObjectSize));
  // A file exactly at the threshold still goes in one request. With the defaults, one byte more
  // means two parts, the second a single byte long.
  if (size <= state_->config.multipart_threshold) {
    // The file is read once to hash and again to send. If it changes in between, the digests sent
    // along no longer fit and the server refuses the body.
    auto hashed = hash_range(path, 0, size, nullptr, stop);
    if (!hashed) return std::unexpected(hashed.error());
    if (meta.sha256 && *meta.sha256 != hashed->sha256) return std::unexpected(SinkError::changed_during_upload());
    return put_single(key, FileRange{path, 0, size}, content_type, hashed->md5, hashed->sha256, size, stop);
  }
  Digest32 announced{};
  if (meta.sha256) {
    announced = *meta.sha256;
  } else {
    // The digest goes into the object's metadata, which multipart uploads take only in the request
    // that creates them, so it must be known before the first part.
    auto whole = hash_range(path, 0, size, nullptr, stop);
    if (!whole) return std::unexpected(whole.error());
    announced = whole->sha256;
  }
  return put_multipart(key, path, size, content_type, announced, stop);
}

// Stores the SHA-256 as metadata as well, which is where head() later finds it.
std::expected<RemoteObject, SinkError> S3Sink::put_single(const std::string& key,
                                                          std::variant<SharedBytes, FileRange> body,
                                                          const std::string& content_type, const Digest16& md5,
                                                          const Digest32& sha, std::uint64_t size,
                                                          std::stop_token stop) const {
  auto request = Req::make(Method::Put, key);
  request.header("content-type", content_type).header("content-md5", base64(md5)).header("x-amz-meta-tolm-sha256", hex(sha));
  // Set by hand because the body is assigned directly below; the signature and the
  // x-amz-content-sha256 header both use this value.
  request.payload_hash = hex(sha);
  if (auto* bytes = std::get_if<SharedBytes>(&body)) {
    request.body = std::move(*bytes);
  } else {
    request.body = std::get<FileRange>(std::move(body));
  }
  auto response = send(std::move(request), stop);
  if (!response) return std::unexpected(response.error());
  std::optional<std::string> etag;
  if (auto e = header(*response, "etag")) etag = unquote(*e);
  return RemoteObject{key, size, etag, version_of(*response), sha};
}

// Creates the upload, lets finish_multipart do the rest and aborts on any failure. Errors before
// the id is known return without an abort, since there is no id to name.
std::expected<RemoteObject, SinkError> S3Sink::put_multipart(const std::string& key, const std::filesystem::path& path,
                                                             std::uint64_t size, const std::string& content_type,
                                                             const Digest32& announced, std::stop_token stop) const {
  auto create = Req::make(Method::Post, key);
  create.add_query("uploads", "").header("content-type", content_type).header("x-amz-meta-tolm-sha256", hex(announced));
  auto created = send(std::move(create), stop);
  if (!created) return std::unexpected(created.error());
  auto body = read_limited(*created, kSmallBodyLimit, state_->config.timeout, stop);
  if (!body) return std::unexpected(body.error());
  auto root = xml::parse(*body);
  auto upload_id = root ? root->text_of("UploadId") : std::nullopt;
  if (!upload_id || upload_id->empty()) return std::unexpected(SinkError::protocol("no UploadId"));

  auto result = finish_multipart(key, path, size, announced, *upload_id, stop);
  // Whatever went wrong after the upload was created (a cancel included),
  // the parts already stored are billed until the upload is aborted.
  if (!result) abort_multipart(key, *upload_id);
  return result;
}

// Sends the parts one after another, checks the digest of the whole, then completes the upload.
// The order is fixed: `running` gives the file's digest only if the ranges are hashed from front
// to back.
std::expected<RemoteObject, SinkError> S3Sink::finish_multipart(const std::string& key,
                                                                const std::filesystem::path& path, std::uint64_t size,
                                                                const Digest32& announced,
                                                                const std::string& upload_id,
                                                                std::stop_token stop) const {
  const auto chunk = part_size(size, state_->config.part_size);
  Sha256Hasher running;
  std::vector<std::pair<std::uint32_t, std::string>> parts;
  std::uint32_t number = 1;
  for (std::uint64_t offset = 0; offset < size; offset += chunk, ++number) {
    if (stop.stop_requested()) return std::unexpected(SinkError::cancelled());
    // The last part takes what is left: 150 MiB in parts of 64 MiB gives 64, 64 and 22.
    auto length = std::min(chunk, size - offset);
    auto hashed = hash_range(path, offset, length, &running, stop);
    if (!hashed) return std::unexpected(hashed.error());
    auto request = Req::make(Method::Put, key);
    request.add_query("partNumber", std::to_string(number)).add_query("uploadId", upload_id);
    request.header("content-md5", base64(hashed->md5));
    request.file_range(FileRange{path, offset, length}, hex(hashed->sha256));
    auto response = send(std::move(request), stop);
    if (!response) return std::unexpected(response.error());
    auto etag = header(*response, "etag");
    if (!etag) return std::unexpected(SinkError::protocol("part without ETag"));
    // Kept with its quotes, as the Complete request has to name the ETag the way the server gave
    // it.
    parts.emplace_back(number, *etag);
  }
  // Compared before Complete, so a file that changed during the upload never becomes a visible
  // object; the caller then aborts the parts.
  if (running.finish() != announced) return std::unexpected(SinkError::changed_during_upload());

  std::string xml_body = "<CompleteMultipartUpload>";
  for (const auto& [n, etag] : parts) {
    xml_body += "<Part><PartNumber>" + std::to_string(n) + "</PartNumber><ETag>" + xml::escape(etag) + "</ETag></Part>";
  }
  xml_body += "</CompleteMultipartUpload>";
  auto complete = Req::make(Method::Post, key);
  complete.add_query("uploadId", upload_id).header("content-type", "application/xml");
  complete.bytes(std::make_shared<const Bytes>(xml_body.begin(), xml_body.end()));
  auto response = send(std::move(complete), stop);
  if (!response) {
    const auto& error = response.error();
    if (error.kind() != SinkErrorKind::Rejected || error.code() != "NoSuchUpload") return std::unexpected(error);
    // An earlier attempt of this Complete may have succeeded with its answer lost.
    auto existing = head(key, stop);
    if (!existing) return std::unexpected(existing.error());
    // Accepted only when digest and size both match, because the key may hold an older object that
    // has nothing to do with this upload.
    if (*existing && (*existing)->sha256 == announced && (*existing)->size == size) return **existing;
    return std::unexpected(SinkError::protocol("multipart upload vanished"));
  }
  auto version = version_of(*response);
  auto body = read_limited(*response, kSmallBodyLimit, state_->config.timeout, stop);
  if (!body) return std::unexpected(body.error());
  auto root = xml::parse(*body);
  if (!root) return std::unexpected(SinkError::protocol("bad complete response"));
  // S3 may report a failed Complete with status 200 and an Error document.
  if (root->name == "Error") return std::unexpected(SinkError::rejected(200, root->text_of("Code").value_or("")));
  std::optional<std::string> etag;
  if (auto e = root->text_of("ETag")) etag = unquote(*e);
  return RemoteObject{key, size, etag, version, announced};
}

// Returns nothing, so the caller still reports the error that made the upload fail. Attempts are
// capped at 3, or fewer if the configuration says so, to keep that report from waiting long.
void S3Sink::abort_multipart(const std::string& key, const std::string& upload_id) const {
  auto request = Req::make(Method::Delete, key);
  request.add_query("uploadId", upload_id);
  // Not tied to the caller's stop token: a cancelled upload must still be aborted.
  auto response = send(std::move(request), {}, std::min(state_->config.attempts, kAbortAttempts));
  if (!response) log_event(LogLevel::Warn, kTarget, "could not abort multipart upload");
}

// A missing object is a successful answer without a value; an error means that the question could
// not be settled.
std::expected<std::optional<RemoteObject>, SinkError> S3Sink::head(std::string_view key, std::stop_token stop) const {
  if (auto ok = validate_key(key); !ok) return std::unexpected(ok.error());
  auto response = send(Req::make(Method::Head, std::string(key)), stop);
  if (!response) {
    if (response.error().kind() == SinkErrorKind::NotFound) return std::optional<RemoteObject>();
    return std::unexpected(response.error());
  }
  RemoteObject object;
  object.key = std::string(key);
  // A missing or malformed length is reported as 0 instead of failing the call.
  object.size = parse_unsigned<std::uint64_t>(header(*response, "content-length").value_or("")).value_or(0);
  if (auto e = header(*response, "etag")) object.etag = unquote(*e);
  object.version_id = version_of(*response);
  // Present only on objects stored with this metadata, such as those written by put(); otherwise
  // the digest stays empty.
  if (auto sha = header(*response, "x-amz-meta-tolm-sha256")) object.sha256 = parse_hex32(*sha);
  return std::optional<RemoteObject>(std::move(object));
}

// Returns once the headers are in and leaves the body to be pulled through the stream. Retries end
// at that point: a connection lost halfway shows up as an error from the stream, and the caller
// has to start over.
std::expected<ByteStream, SinkError> S3Sink::get(std::string_view key, std::stop_token stop) const {
  if (auto ok = validate_key(key); !ok) return std::unexpected(ok.error());
  auto response = send(Req::make(Method::Get, std::string(key)), stop);
  if (!response) return std::unexpected(response.error());
  return ByteStream(std::make_unique<ResponseChunks>(std::move(*response), state_->config.timeout, stop));
}

// Collects all pages before it returns, so a failure on a later page discards the earlier ones.
// Entries carry key, size and ETag; a listing has no object metadata, so the digest is left unset.
std::expected<std::vector<RemoteObject>, SinkError> S3Sink::list(std::string_view prefix, std::stop_token stop) const {
  std::vector<RemoteObject> out;
  std::optional<std::string> token;
  while (true) {
    auto request = Req::make(Method::Get);
    request.add_query("list-type", "2").add_query("prefix", std::string(prefix));
    if (token) request.add_query("continuation-token", *token);
    auto response = send(std::move(request), stop);
    if (!response) return std::unexpected(response.error());
    auto body = read_limited(*response, kListingLimit, state_->config.timeout, stop);
    if (!body) return std::unexpected(body.error());
    auto root = xml::parse(*body);
    if (!root) return std::unexpected(SinkError::protocol("bad listing"));
    for (const auto& child : root->children) {
      if (child.name != "Contents") continue;
      RemoteObject object;
      object.key = child.text_of("Key").value_or("");
      object.size = parse_unsigned<std::uint64_t>(child.text_of("Size").value_or("")).value_or(0);
      if (auto e = child.text_of("ETag")) object.etag = unquote(*e);
      out.push_back(std::move(object));
    }
    auto next = root->text_of("NextContinuationToken");
    // A truncated page without a token would otherwise loop forever.
    if (root->text_of("IsTruncated") != "true" || !next || next->empty()) return out;
    token = std::move(next);
  }
}

// Deleting what is already gone counts as success, so the call can be repeated. Without a version
// id, a bucket with versioning keeps the data and S3 only adds a delete marker.
std::expected<void, SinkError> S3Sink::remove(std::string_view key, std::optional<std::string_view> version_id,
                                              std::stop_token stop) const {
  if (auto ok = validate_key(key); !ok) return std::unexpected(ok.error());
  auto request = Req::make(Method::Delete, std::string(key));
  if (version_id) request.add_query("versionId", std::string(*version_id));
  auto response = send(std::move(request), stop);
  if (!response && response.error().kind() != SinkErrorKind::NotFound) return std::unexpected(response.error());
  return {};
}

// Reports what the probes stored. On a sink from make() that never went through connect(),
// versioning and object lock read as unknown.
Capabilities S3Sink::capabilities() const {
  return Capabilities{state_->versioning, state_->object_lock, kMaxObjectSize, true};
}

// Asks for the bucket's versioning settings. S3 leaves out Status when versioning was never turned
// on, so a missing value means disabled, while a refused query means unknown.
std::expected<Versioning, SinkError> S3Sink::probe_versioning(std::stop_token stop) const {
  auto request = Req::make(Method::Get);
  request.add_query("versioning", "");
  auto response = send(std::move(request), stop);
  if (!response) {
    if (probe_fallback(response.error())) return Versioning::Unknown;
    return std::unexpected(response.error());
  }
  auto body = read_limited(*response, kSmallBodyLimit, state_->config.timeout, stop);
  if (!body) return std::unexpected(body.error());
  auto root = xml::parse(*body);
  if (!root) return std::unexpected(SinkError::protocol("bad versioning response"));
  auto status = root->text_of("Status");
  if (status == "Enabled") return Versioning::Enabled;
  if (status == "Suspended") return Versioning::Suspended;
  return Versioning::Disabled;
}

std::expected<ObjectLock, SinkError> S3Sink::probe_object_lock(std::stop_token stop) const {
  auto request = Req::make(Method::Get);
  request.add_query("object-lock", "");
  auto response = send(std::move(request), stop);
  if (!response) {
    const auto& error = response.error();
    // Has to come before probe_fallback, which also accepts NotFound and would turn a clear "no
    // lock configuration" into "unknown".
    if (error.kind() == SinkErrorKind::NotFound ||
        (error.kind() == SinkErrorKind::Rejected && error.code() == "ObjectLockConfigurationNotFoundError")) {
      return ObjectLock::disabled();
    }
    if (probe_fallback(error)) return ObjectLock::unknown();
    return std::unexpected(error);
  }
  auto body = read_limited(*response, kSmallBodyLimit, state_->config.timeout, stop);
  if (!body) return std::unexpected(body.error());
  auto root = xml::parse(*body);
  if (!root) return std::unexpected(SinkError::protocol("bad object lock response"));
  if (root->text_of("ObjectLockEnabled") != "Enabled") return ObjectLock::disabled();
  ObjectLock lock;
  lock.state = ObjectLock::State::Enabled;
  // A bucket can have object lock enabled without a default retention rule; mode, days and years
  // then stay empty. A number that does not parse is left empty too.
  lock.mode = root->path("Rule/DefaultRetention/Mode");
  if (auto days = root->path("Rule/DefaultRetention/Days")) lock.days = parse_unsigned<std::uint32_t>(*days);
  if (auto years = root->path("Rule/DefaultRetention/Years")) lock.years = parse_unsigned<std::uint32_t>(*years);
  return lock;
}

// Builds the sink, then probes the bucket, which is also the first real use of endpoint and keys.
// An unsupported or forbidden probe is tolerated, while a network failure or an unreadable answer
// fails the connection.
std::expected<S3Sink, SinkError> S3Sink::connect(S3Config config, S3Credentials credentials, std::stop_token stop) {
  auto sink = make(std::move(config), std::move(credentials));
  if (!sink) return std::unexpected(sink.error());
  auto versioning = sink->probe_versioning(stop);
  if (!versioning) return std::unexpected(versioning.error());
  auto lock = sink->probe_object_lock(stop);
  if (!lock) return std::unexpected(lock.error());
  // Stored only after both probes have returned, and before the sink is handed to the caller.
  sink->state_->versioning = *versioning;
  sink->state_->object_lock = *lock;
  log_event(LogLevel::Info, kTarget, "s3 sink connected",
            {{"versioning", std::string(versioning_name(*versioning))}, {"object_lock", lock->enabled()}});
  return sink;
}

}  // namespace tolm::sinks::s3
