// OpenSSL 3 calls behind the primitives of primitives.h.
#include "crypto/age/primitives.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <climits>
#include <string>

namespace tolm::crypto::detail {
namespace {

// Wraps OpenSSL 3 for the age format: random bytes, X25519 agreement, HKDF and HMAC over SHA-256,
// ChaCha20-Poly1305 and a running hash. The deleters let unique_ptr release OpenSSL objects on
// every early return. Operations that return bool leave no usable output when they return false,
// so callers must check before touching the buffer. ChaChaPoly and Sha256 hide their OpenSSL
// contexts behind an Impl and reuse them between calls, so one object must not be used by two
// threads at once.
struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
struct PkeyCtxDeleter {
  void operator()(EVP_PKEY_CTX* ctx) const noexcept { EVP_PKEY_CTX_free(ctx); }
};
struct KdfDeleter {
  void operator()(EVP_KDF* kdf) const noexcept { EVP_KDF_free(kdf); }
};
struct KdfCtxDeleter {
  void operator()(EVP_KDF_CTX* ctx) const noexcept { EVP_KDF_CTX_free(ctx); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

// Several OpenSSL calls here take an int length. Without this check a size above INT_MAX would
// change value in the cast.
bool fits_int(std::size_t size) { return size <= static_cast<std::size_t>(INT_MAX); }

}  // namespace

bool random_bytes(std::span<std::uint8_t> out) noexcept {
  if (!fits_int(out.size())) return false;
  return RAND_priv_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

bool x25519_public(const Key32& secret, Key32& public_key) noexcept {
  Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, secret.data(), secret.size()));
  if (!key) return false;
  // The length goes in as the buffer's capacity and comes back as the bytes written, so it is
  // checked again after the call.
  std::size_t length = public_key.size();
  return EVP_PKEY_get_raw_public_key(key.get(), public_key.data(), &length) == 1 && length == public_key.size();
}

bool x25519_shared(const Key32& secret, const Key32& peer, Key32& shared) noexcept {
  Pkey own(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, secret.data(), secret.size()));
  Pkey other(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer.data(), peer.size()));
  if (!own || !other) return false;
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter> ctx(EVP_PKEY_CTX_new(own.get(), nullptr));
  // The derivation follows OpenSSL's fixed order: initialise with our private key, set the peer's
  // public key, then derive.
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), other.get()) != 1) {
    return false;
  }
  std::size_t length = shared.size();
  if (EVP_PKEY_derive(ctx.get(), shared.data(), &length) != 1 || length != shared.size()) {
    wipe(shared);
    return false;
  }
  // A low-order point gives an all-zero secret; the format forbids using it.
  std::uint8_t any = 0;
  // Every byte is OR-ed together without an early exit, so the time taken does not show where the
  // first non-zero byte of the secret lies.
  for (std::uint8_t byte : shared) any |= byte;
  return any != 0;
}

bool hkdf_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> salt, std::string_view info,
                 Key32& out) noexcept {
  // Fetching an algorithm is costly, so it happens once, on the first call. C++ makes the
  // initialisation of a local static thread-safe, and the object is kept for the life of the
  // process.
  static EVP_KDF* const kdf = EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr);
  if (kdf == nullptr) return false;
  std::unique_ptr<EVP_KDF_CTX, KdfCtxDeleter> ctx(EVP_KDF_CTX_new(kdf));
  if (!ctx) return false;
  char digest_name[] = "SHA256";
  // OpenSSL's parameter array wants non-const pointers; it does not write through them.
  OSSL_PARAM params[5];
  // At most four parameters are added (digest, key, salt, info), which leaves the fifth slot for
  // the end marker that OpenSSL needs to find the end of the list.
  std::size_t count = 0;
  params[count++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest_name, 0);
  params[count++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(key.data()),
                                                      key.size());
  // Leaving the salt out gives the same result as an empty one: HKDF then uses a block of zero
  // bytes as long as the hash.
  if (!salt.empty()) {
    params[count++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT,
                                                        const_cast<std::uint8_t*>(salt.data()), salt.size());
  }
  params[count++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()),
                                                      info.size());
  params[count] = OSSL_PARAM_construct_end();
  return EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) == 1;
}

bool hmac_sha256(const Key32& key, std::span<const std::uint8_t> data, Digest& out) noexcept {
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(),
           &length) == nullptr) {
    return false;
  }
  return length == out.size();
}

// Differing lengths return at once, so only the contents are compared in constant time, not the
// lengths.
bool equal_constant_time(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void wipe(std::span<std::uint8_t> bytes) noexcept {
  // An empty span may hold a null pointer, so nothing is passed on for it.
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

// --- ChaCha20-Poly1305 ---------------------------------------------------------

struct ChaChaPoly::Impl {
  // Each direction has its own context because a context is set up either to encrypt or to
  // decrypt. With two, the key is loaded once and only the nonce changes per call.
  EVP_CIPHER_CTX* seal_ctx = nullptr;
  EVP_CIPHER_CTX* open_ctx = nullptr;
  Key32 key{};
  ~Impl() {
    EVP_CIPHER_CTX_free(seal_ctx);
    EVP_CIPHER_CTX_free(open_ctx);
    wipe(key);
  }
};

ChaChaPoly::ChaChaPoly(const Key32& key) : impl_(std::make_unique<Impl>()) {
  impl_->key = key;
  impl_->seal_ctx = EVP_CIPHER_CTX_new();
  impl_->open_ctx = EVP_CIPHER_CTX_new();
  // Cipher and key are set here and the nonce is left null until each call. If any step fails, the
  // Impl is dropped, which makes valid(), seal() and open() all return false.
  bool ok = impl_->seal_ctx != nullptr && impl_->open_ctx != nullptr &&
            EVP_EncryptInit_ex(impl_->seal_ctx, EVP_chacha20_poly1305(), nullptr, key.data(), nullptr) == 1 &&
            EVP_DecryptInit_ex(impl_->open_ctx, EVP_chacha20_poly1305(), nullptr, key.data(), nullptr) == 1;
  if (!ok) impl_.reset();
}

ChaChaPoly::~ChaChaPoly() = default;
ChaChaPoly::ChaChaPoly(ChaChaPoly&&) noexcept = default;
ChaChaPoly& ChaChaPoly::operator=(ChaChaPoly&&) noexcept = default;

// Also false for an object that has been moved from, since its Impl went with the move.
bool ChaChaPoly::valid() const noexcept { return impl_ != nullptr; }

// Writes the ciphertext, which is as long as the plaintext, followed by the tag: 100 bytes in need
// exactly 116 out, with the tag at offset 100. The caller must never repeat a nonce under the same
// key, and nothing here detects it.
bool ChaChaPoly::seal(std::span<const std::uint8_t, kAeadNonceSize> nonce, std::span<const std::uint8_t> plain,
                      std::span<std::uint8_t> out) noexcept {
  if (!impl_ || out.size() != plain.size() + kAeadTagSize || !fits_int(plain.size())) return false;
  EVP_CIPHER_CTX* ctx = impl_->seal_ctx;
  int written = 0;
  int final_written = 0;
  // Null cipher and key mean "keep the current ones", so this restarts the context for a new
  // message with only the nonce changed.
  if (EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce.data()) != 1) return false;
  if (!plain.empty() &&
      EVP_EncryptUpdate(ctx, out.data(), &written, plain.data(), static_cast<int>(plain.size())) != 1) {
    return false;
  }
  if (EVP_EncryptFinal_ex(ctx, out.data() + written, &final_written) != 1) return false;
  if (static_cast<std::size_t>(written + final_written) != plain.size()) return false;
  // The tag exists only after the final step, so it must be fetched last.
  return EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kAeadTagSize),
                             out.data() + plain.size()) == 1;
}

bool ChaChaPoly::open(std::span<const std::uint8_t, kAeadNonceSize> nonce, std::span<const std::uint8_t> sealed,
                      std::span<std::uint8_t> out) noexcept {
  // The minimum size is tested before the subtraction, which would otherwise wrap around for input
  // shorter than a tag.
  if (!impl_ || sealed.size() < kAeadTagSize || out.size() != sealed.size() - kAeadTagSize ||
      !fits_int(sealed.size())) {
    return false;
  }
  EVP_CIPHER_CTX* ctx = impl_->open_ctx;
  const std::size_t body = out.size();
  int written = 0;
  int final_written = 0;
  // OpenSSL needs a writable tag buffer even though it only reads it.
  std::array<std::uint8_t, kAeadTagSize> tag{};
  std::copy(sealed.end() - kAeadTagSize, sealed.end(), tag.begin());
  // The expected tag must be set before the final step, because that is where OpenSSL compares it.
  // An empty body skips the update but still reaches the final step, so its tag is checked too.
  bool ok = EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce.data()) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kAeadTagSize), tag.data()) == 1 &&
            (body == 0 || EVP_DecryptUpdate(ctx, out.data(), &written, sealed.data(), static_cast<int>(body)) == 1) &&
            EVP_DecryptFinal_ex(ctx, out.data() + written, &final_written) == 1 &&
            static_cast<std::size_t>(written + final_written) == body;
  // OpenSSL has already written the unauthenticated plaintext; never let it out.
  if (!ok) wipe(out);
  return ok;
}

// --- SHA-256 -------------------------------------------------------------------

struct Sha256::Impl {
  EVP_MD_CTX* ctx = nullptr;
  ~Impl() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  impl_->ctx = EVP_MD_CTX_new();
  if (impl_->ctx != nullptr) EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr);
}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

// Successive calls hash the joined bytes: "ab" then "c" gives the same digest as "abc".
void Sha256::update(std::span<const std::uint8_t> bytes) noexcept {
  if (impl_ && impl_->ctx != nullptr && !bytes.empty()) EVP_DigestUpdate(impl_->ctx, bytes.data(), bytes.size());
}

Digest Sha256::finish() noexcept {
  Digest digest{};
  unsigned int length = 0;
  if (impl_ && impl_->ctx != nullptr) {
    EVP_DigestFinal_ex(impl_->ctx, digest.data(), &length);
    // Finalising uses up the context, so it is started again and the same object can hash another
    // message.
    EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr);
  }
  return digest;
}

Digest sha256(std::span<const std::uint8_t> bytes) noexcept {
  Sha256 hash;
  hash.update(bytes);
  return hash.finish();
}

}  // namespace tolm::crypto::detail
