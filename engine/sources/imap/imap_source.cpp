// Opening and closing IMAP sessions: TCP, the idle guard, TLS with the
// system trust store and a host-name check, the greeting, LOGIN or XOAUTH2,
// CAPABILITY and ENABLE QRESYNC; plus the routines shared by every command.
#include "sources/imap/imap_session.h"

#include <fmt/format.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <asio/ssl.hpp>

#include "sources/imap/idle_timeout.h"
#include "sources/imap/imap_log.h"
#include "sources/imap/quick_ack.h"
#include "sources/oauth/token_session.h"

namespace tolm::imap {

using detail::Connection;
using detail::ProtocolResult;
using namespace std::chrono_literals;

namespace {

// Counted once over the lookup and the tries at the resolved addresses together, not anew for each
// address.
constexpr auto kConnectLimit = 30s;
constexpr auto kHandshakeLimit = 30s;

using TcpIdle = idle::IdleTimeout<QuickAckSocket>;
using TlsStream = asio::ssl::stream<TcpIdle>;

// Folds only ASCII letters, so the outcome is the same in any locale.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Decides whether a host that is no IP literal may be used as a TLS server name. One trailing dot
// is ignored; after that the limits are 253 characters for the name and 63 for a label.
// Underscores are accepted although strict host names lack them.
bool is_dns_name(std::string_view host) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  if (host.empty() || host.size() > 253) return false;
  std::size_t start = 0;
  // The <= matters for a name that still ends in a dot: "a.." loses one dot, and the second round
  // starts at 2, the size of "a.", finds an empty label and rejects it. With < that round would
  // not run. For "a.b" the last label sets start to 4 and ends the loop.
  while (start <= host.size()) {
    std::size_t dot = host.find('.', start);
    if (dot == std::string_view::npos) dot = host.size();
    const std::string_view label = host.substr(start, dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
      if (!ok) return false;
    }
    start = dot + 1;
  }
  return true;
}

// Judges the address actually connected to, whereas is_loopback_host judges the configured text.
// IPv4 accepts the whole 127 block, IPv6 just ::1.
bool loopback_peer(const asio::ip::address& address) {
  if (address.is_v4()) return address.to_v4().to_bytes()[0] == 127;
  return address.is_v6() && address.to_v6() == asio::ip::address_v6::loopback();
}

// Escapes backslash and double quote and adds the outer quotes: a\b becomes "a\\b". It does not
// look for CR, LF or NUL, which a quoted string cannot hold, so the caller has to refuse them
// first, as login does.
std::string quote_string(std::string_view value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// AUTHENTICATE with one initial answer: the first challenge gets it, every
// later one (XOAUTH2's error report) an empty answer, then the tagged status.
asio::awaitable<ProtocolResult<void>> authenticate(Connection& connection, std::string_view mechanism,
                                                   const SecretString& initial) {
  // The mechanism goes out alone and the answer waits for the server's continuation, so this works
  // without support for an initial response on the command line.
  auto tag = co_await connection.send_command("AUTHENTICATE " + std::string(mechanism));
  if (!tag) co_return std::unexpected(tag.error());
  bool answered = false;
  while (true) {
    auto response = co_await connection.read_response();
    if (!response) co_return std::unexpected(response.error());
    if (std::holds_alternative<wire::Continuation>(*response)) {
      if (!answered) {
        SecretString encoded(detail::base64_encode(initial.reveal()));
        auto sent = co_await connection.send_line(encoded.reveal());
        // Wiped before the send result is looked at, so the encoded credential does not stay in
        // the buffer after a failed send either.
        connection.wipe_write_buffer();
        if (!sent) co_return sent;
        answered = true;
      } else {
        // The server holds back its tagged refusal until the error report has been answered;
        // without this empty line both sides would wait for each other.
        auto sent = co_await connection.send_line("");
        if (!sent) co_return sent;
      }
      continue;
    }
    if (auto* tagged = std::get_if<wire::Tagged>(&*response); tagged && tagged->tag == *tag) {
      if (tagged->status == wire::Status::Ok) co_return ProtocolResult<void>{};
      ProtocolError error;
      error.kind = tagged->status == wire::Status::Bad ? ProtocolError::Kind::Bad : ProtocolError::Kind::No;
      // Only NO and BAD are refusals. Any other status besides OK is reported as a parse error,
      // and the kind set just above is thrown away with error.
      if (tagged->status != wire::Status::Bad && tagged->status != wire::Status::No) {
        co_return std::unexpected(ProtocolError::parse("unexpected tagged status"));
      }
      // The code and text travel with the error so that the caller's convert function can tell the
      // refusals apart.
      error.code = tagged->text.code;
      error.code_args = tagged->text.code_args;
      error.text = tagged->text.text;
      co_return std::unexpected(std::move(error));
    }
    // Untagged responses met on the way are queued for later; a tagged one with a foreign tag is
    // dropped, and the loop reads on.
    if (!std::holds_alternative<wire::Tagged>(*response)) connection.unsolicited().push_back(std::move(*response));
  }
}

asio::awaitable<ProtocolResult<void>> login(Connection& connection, const ImapConfig& config) {
  // Both values are tested before anything is sent, since a line break inside one would split the
  // LOGIN command in two.
  for (std::string_view value : {std::string_view(config.username), config.password.reveal()}) {
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
      co_return std::unexpected(ProtocolError::validate("the user name or password cannot be sent"));
    }
  }
  SecretString command("LOGIN " + quote_string(config.username) + " " + quote_string(config.password.reveal()));
  auto result = co_await connection.run(command.reveal(), {});
  // Comes before the result test so that a refused or broken LOGIN also has its command wiped from
  // the write buffer.
  connection.wipe_write_buffer();
  if (!result) co_return std::unexpected(result.error());
  co_return ProtocolResult<void>{};
}

// What an opening cut by a stop request fails with.
ImapError stopped_error() { return from_io_error(std::make_error_code(std::errc::operation_canceled)); }

// Runs `op` with a fixed limit that closes the socket when it passes.
template <typename T, typename Socket>
asio::awaitable<std::pair<T, bool>> with_limit(Socket& socket, std::chrono::seconds limit,
                                               asio::awaitable<T> op) {
  // The limit works by closing the socket, which makes op fail with an ordinary socket error. The
  // caller therefore has to look at the returned flag before the error in the value, or a time-out
  // would be reported as a network failure.
  asio::steady_timer timer(socket.get_executor());
  // Shared with the handler because a cancelled wait still calls it later, when this coroutine's
  // frame may be gone.
  auto expired = std::make_shared<bool>(false);
  timer.expires_after(limit);
  timer.async_wait([expired, &socket](std::error_code ec) {
    // Set when the timer was cancelled: op finished in time, and the socket must be left alone.
    if (ec) return;
    *expired = true;
    std::error_code ignored;
    socket.close(ignored);
  });
  T value = co_await std::move(op);
  timer.cancel();
  co_return std::pair<T, bool>{std::move(value), *expired};
}

}  // namespace

// The arguments follow the order of the names in the format string. All are bools turned to text,
// so a swapped pair would compile and log wrong values; extend both lists together.
std::string ServerCaps::debug() const {
  const auto b = [](bool v) { return v ? "true" : "false"; };
  return fmt::format(
      "ServerCaps {{ condstore: {}, qresync: {}, special_use: {}, uidplus: {}, gmail: {}, literal_plus: {}, "
      "literal_minus: {}, multiappend: {}, unselect: {}, namespaces: {} }}",
      b(condstore), b(qresync), b(special_use), b(uidplus), b(gmail), b(literal_plus), b(literal_minus),
      b(multiappend), b(unselect), b(namespaces));
}

bool is_loopback_host(std::string_view host) {
  if (host.size() == 9 && iequals(host, "localhost")) return true;
  std::error_code ec;
  const auto address = asio::ip::make_address(std::string(host), ec);
  if (ec) return false;
  if (address.is_v4()) return address.to_v4().to_bytes()[0] == 127;
  return address.to_v6() == asio::ip::address_v6::loopback();
}


namespace detail {

// A failed TLS handshake. What the certificate check found is not in the
// handshake's error: OpenSSL keeps it on the connection.
ImapError handshake_error(SSL* ssl, std::error_code error) {
  // Of the certificate findings just this one gets its own error; an expired certificate, for
  // instance, is reported through the handshake's error code.
  if (SSL_get_verify_result(ssl) == X509_V_ERR_CERT_NOT_YET_VALID) return ImapError::certificate_not_yet_valid();
  return from_io_error(error);
}

// Runs the opening in a fixed order: TCP, TLS or plain loopback, greeting, sign-in, capabilities.
// Until the Connection exists, each waiting stage installs its own cut_opening; from then on
// Session::cut closes the connection instead. The first failing stage ends the opening with its
// error. config is changed when a password is supplied late.
asio::awaitable<ImapResult<ServerCaps>> open_session(Session& session, ImapConfig& config,
                                                     const ImapTimeouts& timeouts, AccessTokenSource* token,
                                                     const ImapSource::PasswordLater* password) {
  auto executor = co_await asio::this_coro::executor;
  asio::ip::tcp::socket socket(executor);

  // TCP, every resolved address in turn, within 30 s.
  {
    asio::ip::tcp::resolver resolver(executor);
    // Holds references to the resolver and socket of this coroutine, so it must be reset before
    // the resolver's block ends.
    session.cut_opening = [&resolver, &socket] {
      resolver.cancel();
      std::error_code ignored;
      socket.close(ignored);
    };
    // use_tuple delivers errors as values, so a failed lookup or connection comes back as an error
    // code rather than an exception.
    auto connect_all = [&]() -> asio::awaitable<std::error_code> {
      auto [resolve_ec, endpoints] =
          co_await resolver.async_resolve(config.host, std::to_string(config.port), detail::use_tuple);
      if (resolve_ec) co_return resolve_ec;
      auto [connect_ec, endpoint] =
          co_await asio::async_connect(socket, endpoints, detail::use_tuple);
      (void)endpoint;
      co_return connect_ec;
    };
    auto [ec, expired] = co_await with_limit(socket, kConnectLimit, connect_all());
    session.cut_opening = nullptr;
    // The order of the three tests matters. A stop and an expired limit both close the socket and
    // so usually leave an error in ec as well; testing ec first would hide the real cause.
    if (session.stopped) co_return std::unexpected(stopped_error());
    if (expired) co_return std::unexpected(ImapError::simple(ImapError::Kind::Timeout));
    if (ec) co_return std::unexpected(from_io_error(ec));
  }
  {
    std::error_code ec;
    // Switches off Nagle's algorithm, which could hold a short command back until earlier data has
    // been acknowledged.
    socket.set_option(asio::ip::tcp::no_delay(true), ec);
    if (ec) co_return std::unexpected(from_io_error(ec));
  }

  const auto idle = std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeouts.idle);
  std::unique_ptr<ImapStream> stream;
  if (config.plain_loopback) {
    std::error_code ec;
    // The configured host passed is_loopback_host, but "localhost" is still resolved by the
    // system. The peer's real address settles it before any unencrypted stream is built.
    const auto peer = socket.remote_endpoint(ec);
    if (ec) co_return std::unexpected(from_io_error(ec));
    if (!loopback_peer(peer.address())) co_return std::unexpected(ImapError::simple(ImapError::Kind::PlainNotAllowed));
    stream = std::make_unique<BoxedStream<TcpIdle>>(QuickAckSocket(std::move(socket)), idle);
  } else {
    // May be destroyed at the end of this block although the stream lives on: the SSL object made
    // from it holds its own reference to the underlying SSL_CTX.
    asio::ssl::context context(asio::ssl::context::tls_client);
    std::error_code ec;
    context.set_default_verify_paths(ec);
    // Each step runs only if the ones before succeeded, so ec keeps the first failure for the
    // message below.
    if (!ec) context.set_verify_mode(asio::ssl::verify_peer, ec);
    if (!ec && SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION) != 1) {
      ec = std::error_code(static_cast<int>(ERR_get_error()), asio::error::get_ssl_category());
    }
    if (ec) co_return std::unexpected(ImapError::tls(ec.message()));

    std::error_code address_ec;
    const auto address = asio::ip::make_address(config.host, address_ec);
    // An address and a DNS name are matched against different entries of the certificate, so the
    // two cases are set up separately below.
    const bool ip_literal = !address_ec;
    if (!ip_literal && !is_dns_name(config.host)) {
      co_return std::unexpected(ImapError::simple(ImapError::Kind::InvalidServerName));
    }
    auto tls = std::make_unique<BoxedStream<TlsStream>>(TcpIdle(QuickAckSocket(std::move(socket)), idle), context);
    SSL* ssl = tls->stream().native_handle();
    // Asio checks no names by itself: the certificate must name this host.
    bool named = false;
    // An IP literal gets no server name indication, which the TLS extension allows for DNS names
    // only.
    if (ip_literal) {
      named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), address.to_string().c_str()) == 1;
    } else {
      // The first call sets the name the certificate is checked against, the second the name sent
      // to the server so that it can pick its certificate. Both must succeed.
      named = SSL_set1_host(ssl, config.host.c_str()) == 1 && SSL_set_tlsext_host_name(ssl, config.host.c_str()) == 1;
    }
    if (!named) co_return std::unexpected(ImapError::simple(ImapError::Kind::InvalidServerName));

    auto& lowest = tls->stream().lowest_layer();
    // Replaces the resolver's closure for the time of the handshake. Closing the lowest layer
    // fails the pending read or write, so no TLS shutdown has to be waited for.
    session.cut_opening = [&lowest] {
      std::error_code ignored;
      lowest.close(ignored);
    };
    auto handshake = [&]() -> asio::awaitable<std::error_code> {
      auto [hs_ec] =
          co_await tls->stream().async_handshake(asio::ssl::stream_base::client, detail::use_tuple);
      co_return hs_ec;
    };
    auto [hs_ec, expired] = co_await with_limit(lowest, kHandshakeLimit, handshake());
    session.cut_opening = nullptr;
    if (session.stopped) co_return std::unexpected(stopped_error());
    if (expired) co_return std::unexpected(ImapError::simple(ImapError::Kind::Timeout));
    if (hs_ec) co_return std::unexpected(handshake_error(ssl, hs_ec));
    stream = std::move(tls);
  }

  // From here on a stop closes the connection, and whatever waits on it
  // fails as a lost connection.
  session.connection = std::make_unique<Connection>(executor, std::move(stream));
  Connection& connection = *session.connection;
  const auto idle_ms = timeouts.idle;

  // A tiny stand-in for ImapSource::Impl::timed during sign-in.
  auto timed = [&]<typename T>(asio::awaitable<ProtocolResult<T>> op,
                               ImapError (*convert)(ProtocolError)) -> asio::awaitable<ImapResult<T>> {
    // Sign-in steps are limited by the idle time, not by the command time that later operations
    // use. The deadline is armed afresh for each step.
    connection.arm_deadline(idle_ms);
    auto result = co_await std::move(op);
    connection.disarm_deadline();
    // Tested before the result, so an expired deadline is reported as Timeout whatever the
    // operation returned.
    if (connection.deadline_passed()) co_return std::unexpected(ImapError::simple(ImapError::Kind::Timeout));
    if (!result) co_return std::unexpected(convert(std::move(result.error())));
    if constexpr (std::is_void_v<T>) {
      co_return ImapResult<void>{};
    } else {
      co_return std::move(*result);
    }
  };

  // Greeting.
  {
    auto greeting = co_await timed(connection.read_response(), &from_protocol_error);
    if (!greeting) {
      const ImapError& error = greeting.error();
      // A connection that ends before any greeting is a failure of the greeting, not the loss of a
      // working session.
      if (error.kind() == ImapError::Kind::Imap &&
          error.protocol_error()->kind == ProtocolError::Kind::ConnectionLost) {
        co_return std::unexpected(ImapError::simple(ImapError::Kind::Greeting));
      }
      // Bytes that are no IMAP response: not a mail server on that port.
      if (error.kind() == ImapError::Kind::Imap && (error.protocol_error()->kind == ProtocolError::Kind::Parse ||
                                                    error.protocol_error()->kind == ProtocolError::Kind::Validate)) {
        co_return std::unexpected(ImapError::not_imap());
      }
      co_return std::unexpected(greeting.error());
    }
    const auto* condition = std::get_if<wire::Condition>(&*greeting);
    if (condition == nullptr) co_return std::unexpected(ImapError::not_imap());
    // A server may refuse right in the greeting, for example because of too many connections. A
    // text that classify_server_text recognises gives that reason, any other the plain greeting
    // error.
    if (condition->status == wire::Status::Bye) {
      if (auto reason = classify_server_text(condition->text.probe())) {
        co_return std::unexpected(ImapError::from_condition(*reason));
      }
      co_return std::unexpected(ImapError::simple(ImapError::Kind::Greeting));
    }
    if (condition->status != wire::Status::Ok && condition->status != wire::Status::PreAuth) {
      co_return std::unexpected(ImapError::not_imap());
    }
  }

  // Sign-in.
  if (password != nullptr) {
    // Asked for only after an acceptable greeting, so a wrong host or port fails without the
    // password having been fetched. An empty answer counts as a stop.
    auto given = (*password)();
    if (!given) co_return std::unexpected(stopped_error());
    // Stored in config, which open later keeps in Impl; reconnect can then sign in without asking
    // again.
    config.password = std::move(*given);
  }
  if (token == nullptr) {
    auto signed_in = co_await timed(login(connection, config), &login_error);
    if (!signed_in) co_return std::unexpected(signed_in.error());
  } else {
    auto first = token->access_token();
    if (!first) co_return std::unexpected(ImapError::oauth(first.error()));
    SecretString access = std::move(first->token);
    bool from_cache = first->from_cache;
    // Runs at most twice. A refused token from the cache is refreshed once and tried on the same
    // connection; from_cache is then false, so a second refusal is returned. A token that was
    // fresh to begin with gets no second try, and errors other than LoginRejected end the loop at
    // once.
    while (true) {
      auto signed_in =
          co_await timed(authenticate(connection, "XOAUTH2", oauth::xoauth2_string(config.username, access)),
                         &login_error);
      if (signed_in) break;
      if (signed_in.error().kind() != ImapError::Kind::LoginRejected || !from_cache) {
        co_return std::unexpected(signed_in.error());
      }
      detail::log(LogLevel::Debug, "XOAUTH2 refused the cached token; refreshing");
      auto fresh = token->refresh();
      if (!fresh) co_return std::unexpected(ImapError::oauth(fresh.error()));
      access = std::move(*fresh);
      from_cache = false;
    }
  }

  // Capabilities, asked for even when the greeting or sign-in carried them.
  ServerCaps caps;
  {
    std::vector<std::string> names;
    auto answered = co_await timed(connection.run("CAPABILITY",
                                                  [&](wire::Response& response) {
                                                    auto* data = std::get_if<wire::CapabilityData>(&response);
                                                    if (data == nullptr) return false;
                                                    // Appended rather than assigned, so names spread
                                                    // over several CAPABILITY responses add up.
                                                    names.insert(names.end(), data->names.begin(), data->names.end());
                                                    return true;
                                                  }),
                                   &from_protocol_error);
    if (!answered) co_return std::unexpected(answered.error());
    for (const std::string& name : names) {
      // QRESYNC builds on CONDSTORE, so a server that names just QRESYNC gets both flags.
      if (name == "CONDSTORE" || name == "QRESYNC") caps.condstore = true;
      if (name == "QRESYNC") caps.qresync = true;
      if (name == "SPECIAL-USE") caps.special_use = true;
      if (name == "UIDPLUS") caps.uidplus = true;
      if (name == "X-GM-EXT-1") caps.gmail = true;
      if (name == "LITERAL+") caps.literal_plus = true;
      if (name == "LITERAL-") caps.literal_minus = true;
      if (name == "MULTIAPPEND") caps.multiappend = true;
      if (name == "UNSELECT") caps.unselect = true;
      if (name == "NAMESPACE") caps.namespaces = true;
    }
  }
  // ENABLE is allowed only while no folder is selected, so it belongs here, ahead of the first
  // EXAMINE.
  if (caps.qresync) {
    auto enabled = co_await timed(connection.run("ENABLE QRESYNC",
                                                 [](wire::Response& response) {
                                                   return std::holds_alternative<wire::EnabledData>(response);
                                                 }),
                                  &from_protocol_error);
    if (!enabled) co_return std::unexpected(enabled.error());
  }
  // Leftovers of the sign-in must not be taken by a later bye_reason for news about its own
  // command.
  connection.unsolicited().clear();
  detail::log(LogLevel::Debug, "imap connected", {{"caps", caps.debug()}});
  co_return caps;
}

}  // namespace detail

// ---- ImapSource: opening, closing, shared routines ----

ImapSource::ImapSource(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The moves and the destructor are defined here because unique_ptr needs the complete Impl to
// delete it. After a move the old source has no Impl, which calls such as caps() need.
ImapSource::ImapSource(ImapSource&&) noexcept = default;
ImapSource& ImapSource::operator=(ImapSource&&) noexcept = default;
ImapSource::~ImapSource() = default;

std::expected<ImapSource, ImapError> ImapSource::connect_with(const ImapConfig& config, const ImapTimeouts& timeouts,
                                                              std::shared_ptr<AccessTokenSource> token,
                                                              std::stop_token stop) {
  return open(config, timeouts, std::move(token), nullptr, std::move(stop));
}

// Passes the address of its own parameter, which stays valid because open finishes the whole
// sign-in before it returns.
std::expected<ImapSource, ImapError> ImapSource::connect_then_login(const ImapConfig& config,
                                                                    const ImapTimeouts& timeouts,
                                                                    PasswordLater password, std::stop_token stop) {
  return open(config, timeouts, nullptr, &password, std::move(stop));
}

// Both public ways of connecting end here. config is taken by value because the sign-in may put
// the password into it and the finished Impl keeps it. Nothing is kept on failure: the session is
// destroyed with this call.
std::expected<ImapSource, ImapError> ImapSource::open(ImapConfig config, const ImapTimeouts& timeouts,
                                                      std::shared_ptr<AccessTokenSource> token,
                                                      const PasswordLater* password, std::stop_token stop) {
  // Refused before the first lookup or connection; open_session checks the connected address
  // again.
  if (config.plain_loopback && !is_loopback_host(config.host)) {
    return std::unexpected(ImapError::simple(ImapError::Kind::PlainNotAllowed));
  }
  if (stop.stop_requested()) return std::unexpected(stopped_error());
  auto session = std::make_unique<detail::Session>();
  // The pointer stays good when session is moved into impl below, since the move leaves the
  // Session at its address. On a failed return the stop callback, declared later, is destroyed
  // before the session.
  detail::Session* opening = session.get();
  // Only posts: the loop's own thread closes what it waits on.
  std::stop_callback on_stop(stop, [opening] { asio::post(opening->io, [opening] { opening->cut(); }); });
  auto caps =
      detail::run_blocking(session->io, detail::open_session(*session, config, timeouts, token.get(), password));
  if (!caps) {
    // A stop closes what the opening waits on, so the error can look like a lost connection; the
    // stop is reported instead.
    if (stop.stop_requested()) return std::unexpected(stopped_error());
    return std::unexpected(std::move(caps.error()));
  }
  auto impl = std::make_unique<Impl>();
  impl->stop = std::move(stop);
  impl->config = std::move(config);
  impl->timeouts = timeouts;
  impl->token = std::move(token);
  impl->session = std::move(session);
  impl->caps = *caps;
  return ImapSource(std::move(impl));
}

// Uses the default time limits and a stop token that cannot be triggered.
std::expected<ImapSource, ImapError> ImapSource::connect_xoauth2(const ImapConfig& config,
                                                                 std::shared_ptr<AccessTokenSource> token) {
  return connect_with(config, ImapTimeouts{}, std::move(token));
}

// Closes and drops the session even when LOGOUT fails, so later operations report a lost
// connection and a second logout does the same.
std::expected<void, ImapError> ImapSource::logout() {
  if (!impl_ || !impl_->session) return std::unexpected(connection_lost_error());
  // Goes without checked: a BYE is the regular answer to LOGOUT and no reason for a failure.
  auto result = impl_->block(impl_->timed<wire::Tagged>(impl_->timeouts.command, impl_->connection().run("LOGOUT", {})));
  impl_->connection().close();
  impl_->session.reset();
  if (!result) return std::unexpected(std::move(result.error()));
  return {};
}

// Takes effect with the next operation, because run registers its callback on the token it finds
// when it starts.
void ImapSource::set_stop_token(std::stop_token stop) { impl_->stop = std::move(stop); }

// The reference, like the one from selected(), points into Impl and ends when reconnect replaces
// it.
const ServerCaps& ImapSource::caps() const { return impl_->caps; }
const std::optional<std::string>& ImapSource::selected() const { return impl_->selected; }
std::uint32_t ImapSource::selected_messages() const { return impl_->selected_messages; }

// Searches the queue for a BYE whose text is recognised and returns the first such reason. A BYE
// with other text gives nothing, so checked keeps the original transport error. The queue is empty
// afterwards, and a second call finds nothing.
std::optional<ImapError> ImapSource::Impl::bye_reason() {
  if (!session) return std::nullopt;
  auto& queue = connection().unsolicited();
  std::optional<ImapError> reason;
  while (!queue.empty()) {
    const wire::Response response = std::move(queue.front());
    queue.pop_front();
    // The remaining entries are still taken out, just not examined.
    if (reason) continue;
    const auto* condition = std::get_if<wire::Condition>(&response);
    if (condition == nullptr || condition->status != wire::Status::Bye) continue;
    const std::string text = condition->text.probe();
    if (text.empty()) continue;
    if (auto found = classify_server_text(text)) reason = ImapError::from_condition(*found);
  }
  return reason;
}

// Belongs after checked, which may still need a BYE from this queue. Without a session it does
// nothing.
void ImapSource::Impl::drain_unsolicited() {
  if (session) connection().unsolicited().clear();
}

ImapResult<void> ImapSource::Impl::require_selected() const {
  if (!selected) return std::unexpected(ImapError::protocol("no folder selected"));
  return {};
}

SourceResult<void> ImapSource::reconnect() {
  // The new session is complete before the old one is touched, so after a failure the source still
  // has its former Impl. After success it starts fresh, with no selected folder and no commands
  // sent ahead.
  auto fresh = connect_with(impl_->config, impl_->timeouts, impl_->token, impl_->stop);
  if (!fresh) return std::unexpected(SourceError::from(std::move(fresh.error())));
  // The old session goes with its connection (closed without LOGOUT).
  impl_ = std::move(fresh->impl_);
  detail::log(LogLevel::Info, "imap reconnected");
  return {};
}

// Tests from the specific to the general: a recognised throttling or quota text wins over the
// plain refusal, which keeps the server's code and text.
ImapResult<void> done_status(wire::Status status, const wire::ResponseText& text) {
  if (status == wire::Status::Ok) return {};
  if (status != wire::Status::No && status != wire::Status::Bad) {
    return std::unexpected(ImapError::protocol("unexpected tagged status"));
  }
  if (auto condition = classify_server_text(text.probe())) {
    return std::unexpected(ImapError::from_condition(*condition));
  }
  std::optional<std::string> code;
  // Joins the code and its arguments with a space: code "X" with arguments "12" gives "X 12",
  // without arguments just "X".
  if (text.code) code = text.code_args.empty() ? *text.code : *text.code + " " + text.code_args;
  std::optional<std::string_view> code_view;
  // A view into code, which therefore has to live until from_parts has been called.
  if (code) code_view = *code;
  std::optional<std::string_view> text_view;
  // An empty text is passed on as absent rather than as an empty string.
  if (!text.text.empty()) text_view = text.text;
  Refusal refusal = Refusal::from_parts(status == wire::Status::Bad, code_view, text_view);
  detail::log(LogLevel::Debug, "command refused", {{"answer", refusal.display()}});
  return std::unexpected(ImapError::refused(std::move(refusal)));
}

// Looks at a single response, where bye_reason searches the queue. Here an unrecognised BYE does
// count, as a lost connection, because the caller is still waiting for an answer.
std::optional<ImapError> check_bye(const wire::Response& response) {
  const auto* condition = std::get_if<wire::Condition>(&response);
  if (condition == nullptr || condition->status != wire::Status::Bye) return std::nullopt;
  if (auto reason = classify_server_text(condition->text.probe())) return ImapError::from_condition(*reason);
  return connection_lost_error();
}

}  // namespace tolm::imap
