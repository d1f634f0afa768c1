// Zeroing of secret text.
#include "bridge/secret_text.h"

#include <string.h>

namespace tolm {

void wipe(std::string &text) noexcept
{
    // The whole capacity: a string that shrank keeps the old bytes past size().
    if (text.capacity() > 0)
        explicit_bzero(text.data(), text.capacity());
    text.clear();
}

SecretText &SecretText::operator=(const SecretText &other)
{
    if (this != &other) {
        wipe(m_text);
        m_text = other.m_text;
    }
    return *this;
}

SecretText &SecretText::operator=(SecretText &&other) noexcept
{
    if (this != &other) {
        wipe(m_text);
        m_text = std::move(other.m_text);
        wipe(other.m_text);
    }
    return *this;
}

} // namespace tolm
