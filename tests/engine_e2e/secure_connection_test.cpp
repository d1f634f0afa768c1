// What the engine says when a server cannot be spoken to safely, against
// the real peers: a bucket endpoint whose certificate this computer does not
// trust, one that does not speak TLS, one that speaks TLS but no HTTP, and
// an IMAP server with an untrusted certificate. None of them is "can't
// reach the server": each has its own reason word.
#include <stdlib.h>

#include "engine_fixture.h"

namespace tolm::e2e {
namespace {

class SecureConnection : public EngineFixture {
 protected:
  Reply add_bucket(const std::string& endpoint) const {
    return call(&tolm_sink_add, Json{{"kind", "s3"},
                                     {"label", "Bucket"},
                                     {"endpoint", endpoint},
                                     {"region", s3_region_},
                                     {"bucket", s3_bucket_},
                                     {"access_key_id", s3_access_},
                                     {"secret_access_key", s3_secret_},
                                     {"account_ids", Json::array()}});
  }

  static std::string reason(const Reply& reply) { return reply.body.at("error").value("reason", ""); }
};

// The system's trust store, which does not hold the test peers' CA.
TEST_F(SecureConnection, AnUntrustedCertificateIsASecureConnectionProblemForBucketsAndMailServers) {
  require_peers();
  if (!peers_ready_) return;
  ::setenv("SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt", 1);
  init_engine();
  // Dovecot's TLS port: a certificate from a CA this process does not trust.
  const Reply bucket = add_bucket("https://localhost:" + std::to_string(server_.peer.port));
  EXPECT_EQ(bucket.code, 6) << describe(bucket);
  EXPECT_EQ(reason(bucket), "endpoint_tls") << describe(bucket);
  const std::string user = "tls" + std::to_string(::getpid());
  const Reply account = call(&tolm_account_add, Json{{"provider", "imap"},
                                                     {"username", user},
                                                     {"password", server_.add_user(user)},
                                                     {"host", "localhost"},
                                                     {"port", server_.peer.port},
                                                     {"sink_ids", Json::array()}});
  EXPECT_EQ(account.code, 6) << describe(account);
  EXPECT_EQ(reason(account), "tls") << describe(account);
}

TEST_F(SecureConnection, AnEndpointThatSpeaksNoTlsOrNoHttpSaysSo) {
  require_peers();
  if (!peers_ready_) return;
  init_engine();
  // The S3 peer speaks plain HTTP: the TLS handshake gets something else.
  const std::string plain = s3_endpoint_.substr(s3_endpoint_.rfind(':') + 1);
  const Reply noTls = add_bucket("https://127.0.0.1:" + plain);
  EXPECT_EQ(noTls.code, 6) << describe(noTls);
  EXPECT_EQ(reason(noTls), "endpoint_tls") << describe(noTls);
  // Dovecot's TLS port, trusted: TLS is fine, but what answers is IMAP.
  const Reply noHttp = add_bucket("https://localhost:" + std::to_string(server_.peer.port));
  EXPECT_EQ(noHttp.code, 6) << describe(noHttp);
  EXPECT_EQ(reason(noHttp), "not_storage") << describe(noHttp);
}

}  // namespace
}  // namespace tolm::e2e
