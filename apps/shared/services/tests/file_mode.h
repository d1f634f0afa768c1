// File modes in tests: a path's permission bits, and a umask set for one
// test and put back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

namespace tolm::test {

// The permission bits of `path` itself (a link is not followed); a path that
// is not there is a failure of the test.
inline mode_t modeOf(const std::filesystem::path &path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : m_previous(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_previous); }
    ScopedUmask(const ScopedUmask &) = delete;
    ScopedUmask &operator=(const ScopedUmask &) = delete;

private:
    mode_t m_previous;
};

} // namespace tolm::test
