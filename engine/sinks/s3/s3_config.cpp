// S3 settings, presets and the back-off rule.
#include "sinks/s3/s3_config.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace tolm::sinks::s3 {
namespace {

using namespace std::string_view_literals;

// The presets below keep spans and views into these tables, which therefore need static storage.
constexpr std::array kWasabiRegions = {"us-east-1"sv,      "us-east-2"sv,      "us-central-1"sv,   "us-west-1"sv,
                                       "us-west-2"sv,      "ca-central-1"sv,   "eu-central-1"sv,   "eu-central-2"sv,
                                       "eu-west-1"sv,      "eu-west-2"sv,      "eu-west-3"sv,      "eu-south-1"sv,
                                       "ap-northeast-1"sv, "ap-northeast-2"sv, "ap-southeast-1"sv, "ap-southeast-2"sv};
constexpr std::array kB2Regions = {"us-west-000"sv, "us-west-001"sv,    "us-west-002"sv, "us-west-004"sv,
                                   "us-east-005"sv, "eu-central-003"sv, "ca-east-006"sv};
constexpr std::array kHetznerRegions = {"fsn1"sv, "nbg1"sv, "hel1"sv};

// Columns follow the fields of Preset. An empty region list accepts any well-formed region, and a
// fixed region such as "auto" is used for signing whatever the caller passes.
const std::array<Preset, 6> kPresets = {{
    {"wasabi", "Wasabi", "https://s3.{region}.wasabisys.com", kWasabiRegions, std::nullopt, false},
    {"b2", "Backblaze B2", "https://s3.{region}.backblazeb2.com", kB2Regions, std::nullopt, false},
    {"r2", "Cloudflare R2", "https://{account_id}.r2.cloudflarestorage.com", {}, "auto", false},
    {"r2-eu", "Cloudflare R2 (EU jurisdiction)", "https://{account_id}.eu.r2.cloudflarestorage.com", {}, "auto",
     false},
    {"hetzner", "Hetzner Object Storage", "https://{region}.your-objectstorage.com", kHetznerRegions, std::nullopt,
     true},
    {"aws", "Amazon S3", "https://s3.{region}.amazonaws.com", {}, std::nullopt, true},
}};

// 1 to 63 of a-z, 0-9 and "-", not starting or ending with "-".
bool is_dns_label(std::string_view s) {
  if (s.empty() || s.size() > 63 || s.front() == '-' || s.back() == '-') return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// Resumes after the inserted text, so a replacement that contains the pattern is not expanded
// again. `from` must not be empty: an empty pattern is found at every position and the loop would
// not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

// Checks nothing; S3Sink::make is where bucket, region and endpoint are validated.
S3Config S3Config::make(std::string endpoint, std::string region, std::string bucket) {
  S3Config c;
  c.endpoint = std::move(endpoint);
  c.region = std::move(region);
  c.bucket = std::move(bucket);
  return c;
}

std::expected<S3Config, SinkError> S3Config::from_preset(std::string_view preset_key, std::string bucket,
                                                         std::optional<std::string_view> account_id) {
  auto resolved = presets::resolve(preset_key);
  if (!resolved) return std::unexpected(SinkError::invalid_config("unknown preset"));
  auto [preset, region] = *resolved;
  std::optional<std::string_view> region_view;
  if (region) region_view = *region;
  auto endpoint = preset->endpoint_for(region_view, account_id);
  if (!endpoint) return std::unexpected(SinkError::invalid_config("preset needs a known region or an account id"));
  auto config = make(endpoint->first, endpoint->second, std::move(bucket));
  config.virtual_host = preset->virtual_host;
  return config;
}

// Only tightens: each value is the smaller of the given one and the interactive limit, so a
// configuration with 2 attempts keeps 2.
S3Config S3Config::interactive(S3Config config) {
  config.attempts = std::min<std::uint32_t>(config.attempts, 3);
  config.connect_timeout = std::min<Duration>(config.connect_timeout, std::chrono::seconds(5));
  // A server that accepts the connection and then says nothing would
  // otherwise keep the user waiting for minutes, attempt after attempt.
  config.timeout = std::min<Duration>(config.timeout, std::chrono::seconds(10));
  return config;
}

// Doubles the base n times up to the cap, then waits half of that plus the fraction f of the other
// half. With the defaults, n = 3 gives 8 s, and f = 0.5 makes it 4 + 2 = 6 s. From n = 6 on the 60
// s cap holds, so the wait lies between 30 and 60 s.
Duration S3Config::retry_wait(std::uint32_t n, std::optional<Duration> retry_after, double f) const {
  using Rep = Duration::rep;
  const Rep cap = retry_max.count();
  Rep d = retry_base.count();
  for (std::uint32_t i = 0; i < std::min<std::uint32_t>(n, 31) && d < cap; ++i) {
    // Checks before doubling, because signed overflow is undefined; a value past half the range
    // becomes the maximum and the cap then cuts it down.
    d = d > std::numeric_limits<Rep>::max() / 2 ? std::numeric_limits<Rep>::max() : d * 2;
  }
  d = std::min(d, cap);
  Rep half = d / 2;
  // Taken as a difference so that an odd d loses no nanosecond: f = 1 waits exactly d.
  Rep rest = d - half;
  // clamp would let a NaN through, and llround of it has no usable result.
  f = std::clamp(std::isnan(f) ? 0.0 : f, 0.0, 1.0);
  Duration wait(half + static_cast<Rep>(std::llround(static_cast<double>(rest) * f)));
  // Retry-After can only lengthen the wait, and never past retry_max: a server asking for 90 s
  // gets 60 s with the defaults.
  if (retry_after) wait = std::max(wait, std::min(*retry_after, retry_max));
  return wait;
}

std::optional<std::pair<std::string, std::string>> Preset::endpoint_for(
    std::optional<std::string_view> region, std::optional<std::string_view> account_id) const {
  std::string url(endpoint);
  if (url.find("{region}") != std::string::npos) {
    if (!region) return std::nullopt;
    if (!regions.empty() && std::find(regions.begin(), regions.end(), *region) == regions.end()) return std::nullopt;
    // The region becomes part of the host name, so a dot, slash or colon in it could point the
    // request at another host. This matters most for presets without a region list.
    if (!is_dns_label(*region)) return std::nullopt;
    url = replace_all(url, "{region}", *region);
  }
  if (url.find("{account_id}") != std::string::npos) {
    if (!account_id || !is_dns_label(*account_id)) return std::nullopt;
    url = replace_all(url, "{account_id}", *account_id);
  }
  // A fixed region wins, then the caller's, then "us-east-1" for an endpoint that needs no region
  // and got none.
  std::string signing = fixed_region ? std::string(*fixed_region) : region ? std::string(*region) : "us-east-1";
  return std::pair{std::move(url), std::move(signing)};
}

namespace presets {

std::span<const Preset> all() { return kPresets; }

// Matches a bare id or "<id>-<region>" and keeps the longest matching id. "b2-us-west-004" gives
// b2 with us-west-004. "r2-eu" is a row of its own and is not read as r2 with region "eu", because
// the r2 endpoint has no region. "aws-" matches nothing, as the region would be empty.
std::optional<std::pair<const Preset*, std::optional<std::string>>> resolve(std::string_view key) {
  const Preset* best = nullptr;
  std::optional<std::string> best_region;
  for (const auto& preset : kPresets) {
    std::optional<std::pair<const Preset*, std::optional<std::string>>> match;
    if (key == preset.id) {
      match.emplace(&preset, std::nullopt);
    } else if (key.size() > preset.id.size() + 1 && key.starts_with(preset.id) && key[preset.id.size()] == '-' &&
               preset.endpoint.find("{region}") != std::string_view::npos) {
      match.emplace(&preset, std::string(key.substr(preset.id.size() + 1)));
    }
    if (match && (best == nullptr || preset.id.size() > best->id.size())) {
      best = match->first;
      best_region = match->second;
    }
  }
  if (best == nullptr) return std::nullopt;
  return std::pair{best, best_region};
}

}  // namespace presets

// Decides from the text alone and resolves no names, so any host name other than the exact
// "localhost" counts as remote. Brackets are removed first because inet_pton does not accept them.
bool is_loopback(std::string_view host) {
  if (host == "localhost") return true;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  std::string text(host);
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

}  // namespace tolm::sinks::s3
