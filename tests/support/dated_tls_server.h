// A TLS server on 127.0.0.1 whose certificate is valid only in a window of
// time the test chooses (not yet valid, expired), for what the clock of the
// computer does to a secure connection. It makes a certificate authority of
// its own (written as PEM to `ca_file()`, for SSL_CERT_FILE) and a server
// certificate it signs for localhost and 127.0.0.1, then answers handshakes
// on a thread of its own until it is destroyed. Header-only, OpenSSL only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace tolm::test {

class DatedTlsServer {
 public:
  // The server certificate is valid from now + `not_before` to now +
  // `not_after` (negative: in the past); the authority is valid from a day
  // ago for ten days.
  DatedTlsServer(const std::filesystem::path& folder, std::chrono::seconds not_before, std::chrono::seconds not_after)
      : ca_file_(folder / "dated-ca.crt") {
    Key ca_key(EVP_RSA_gen(2048));
    Key server_key(EVP_RSA_gen(2048));
    if (!ca_key || !server_key) throw std::runtime_error("no RSA key");
    Cert ca = make_cert(ca_key.get(), ca_key.get(), nullptr, "Dated test authority", std::chrono::hours(-24),
                        std::chrono::hours(24 * 10), true);
    server_cert_ = make_cert(server_key.get(), ca_key.get(), ca.get(), "localhost", not_before, not_after, false);
    write_pem(ca.get());

    context_.reset(SSL_CTX_new(TLS_server_method()));
    if (!context_ || SSL_CTX_use_certificate(context_.get(), server_cert_.get()) != 1 ||
        SSL_CTX_use_PrivateKey(context_.get(), server_key.get()) != 1) {
      throw std::runtime_error("cannot set up the TLS server");
    }
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~DatedTlsServer() {
    done_ = true;
    thread_.join();
    ::close(listener_);
  }
  DatedTlsServer(const DatedTlsServer&) = delete;
  DatedTlsServer& operator=(const DatedTlsServer&) = delete;

  std::uint16_t port() const { return port_; }
  const std::filesystem::path& ca_file() const { return ca_file_; }

 private:
  struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  };
  struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
  };
  struct ContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
  };
  using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
  using Cert = std::unique_ptr<X509, CertFree>;

  static void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (extension == nullptr) throw std::runtime_error("bad certificate extension");
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
  }

  static Cert make_cert(EVP_PKEY* key, EVP_PKEY* signer, X509* issuer, const char* name,
                        std::chrono::seconds not_before, std::chrono::seconds not_after, bool authority) {
    static std::atomic<long> serial{1};
    Cert cert(X509_new());
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), static_cast<long>(not_before.count()));
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(not_after.count()));
    X509_set_pubkey(cert.get(), key);
    X509_NAME* subject = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : subject);
    X509* issuing = issuer ? issuer : cert.get();
    if (authority) {
      add_extension(cert.get(), issuing, NID_basic_constraints, "critical,CA:TRUE");
      add_extension(cert.get(), issuing, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
      add_extension(cert.get(), issuing, NID_basic_constraints, "CA:FALSE");
      add_extension(cert.get(), issuing, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
      add_extension(cert.get(), issuing, NID_ext_key_usage, "serverAuth");
    }
    if (X509_sign(cert.get(), signer, EVP_sha256()) == 0) throw std::runtime_error("cannot sign the certificate");
    return cert;
  }

  void write_pem(X509* cert) const {
    std::FILE* file = std::fopen(ca_file_.c_str(), "w");
    if (file == nullptr) throw std::runtime_error("cannot write " + ca_file_.string());
    const bool written = PEM_write_X509(file, cert) == 1;
    std::fclose(file);
    if (!written) throw std::runtime_error("cannot write " + ca_file_.string());
  }

  // Each connection gets a handshake (which the client ends when it refuses
  // the certificate) and is closed.
  void serve() {
    while (!done_) {
      pollfd waiting{listener_, POLLIN, 0};
      if (::poll(&waiting, 1, 50) <= 0) continue;
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      // A client that stops answering does not hold the server up.
      const timeval limit{10, 0};
      ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      SSL* ssl = SSL_new(context_.get());
      SSL_set_fd(ssl, client);
      (void)SSL_accept(ssl);
      SSL_free(ssl);
      ::close(client);
    }
  }

  std::filesystem::path ca_file_;
  Cert server_cert_;
  std::unique_ptr<SSL_CTX, ContextFree> context_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace tolm::test
