// Errors of the account and destination settings records.
#pragma once

#include <string>

namespace tolm::config {

class ConfigError {
 public:
  enum class Kind { UnknownSecurity, NoHost, UnknownStyle, NotOAuth, BadRecord };

  static ConfigError unknown_security(std::string found) { return {Kind::UnknownSecurity, std::move(found)}; }
  static ConfigError no_host() { return {Kind::NoHost, {}}; }
  static ConfigError unknown_style(std::string found) { return {Kind::UnknownStyle, std::move(found)}; }
  static ConfigError not_oauth() { return {Kind::NotOAuth, {}}; }
  // A stored settings record that does not read as its record; `detail`
  // names what is wrong ("missing field \"prefix\"") and never holds a value.
  static ConfigError bad_record(std::string detail) { return {Kind::BadRecord, std::move(detail)}; }

  Kind kind() const { return kind_; }
  std::string message() const;
  friend bool operator==(const ConfigError&, const ConfigError&) = default;

 private:
  ConfigError(Kind kind, std::string found) : kind_(kind), found_(std::move(found)) {}
  Kind kind_;
  std::string found_;
};

}  // namespace tolm::config
