// SecretText: text that may hold a secret (a password, an S3 secret key, an
// OAuth code, a recovery secret, or a whole request or reply carrying one).
// Its memory is overwritten with zeros when it is replaced or destroyed, it
// is never printed, and copies are explicit.
#pragma once

#include <string>
#include <string_view>

namespace tolm {

// Overwrites the characters of a string in place (the compiler may not drop it).
void wipe(std::string &text) noexcept;

class SecretText {
public:
    SecretText() = default;
    explicit SecretText(std::string text) : m_text(std::move(text)) {}
    SecretText(const SecretText &other) : m_text(other.m_text) {}
    SecretText(SecretText &&other) noexcept : m_text(std::move(other.m_text)) { wipe(other.m_text); }
    SecretText &operator=(const SecretText &other);
    SecretText &operator=(SecretText &&other) noexcept;
    ~SecretText() { wipe(m_text); }

    const std::string &reveal() const { return m_text; }
    const char *c_str() const { return m_text.c_str(); }
    std::string_view view() const { return m_text; }
    bool empty() const { return m_text.empty(); }

    bool operator==(const SecretText &other) const { return m_text == other.m_text; }

private:
    std::string m_text;
};

} // namespace tolm
