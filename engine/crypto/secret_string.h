// Text that must never outlive its use: passwords, tokens, secret keys.
// The buffer is wiped when dropped or replaced, and the type cannot be
// streamed or formatted, so it cannot slip into a log line by accident.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace tolm {

void secure_wipe(void* data, std::size_t size) noexcept;

class SecretString {
 public:
  SecretString() = default;
  explicit SecretString(std::string value) noexcept : value_(std::move(value)) {}
  explicit SecretString(std::string_view value) : value_(value) {}
  SecretString(const SecretString& other) : value_(other.value_) {}
  SecretString(SecretString&& other) noexcept : value_(std::move(other.value_)) { other.wipe(); }
  SecretString& operator=(const SecretString& other) {
    if (this != &other) {
      wipe();
      value_ = other.value_;
    }
    return *this;
  }
  SecretString& operator=(SecretString&& other) noexcept {
    if (this != &other) {
      wipe();
      value_ = std::move(other.value_);
      other.wipe();
    }
    return *this;
  }
  ~SecretString() { wipe(); }

  // The secret itself, for the one place that must send or store it.
  std::string_view reveal() const noexcept { return value_; }
  bool empty() const noexcept { return value_.empty(); }
  std::size_t size() const noexcept { return value_.size(); }
  friend bool operator==(const SecretString&, const SecretString&) = default;

 private:
  void wipe() noexcept {
    secure_wipe(value_.data(), value_.capacity());
    value_.clear();
  }
  std::string value_;
};

}  // namespace tolm
