// The Dovecot and Secret Service peers as the Qt-side tests use them: their
// variables read, and this process pointed at the peers' CA (through the
// system trust store variable) and at the test Secret Service, which the
// engine keeps its passwords in.
#pragma once

#include "peer_env.h"

#include <stdlib.h>

#include <string>

namespace tolm::test {

struct MailPeers {
    std::string host;
    int port = 0;
    std::string conf;      // the Dovecot configuration (adding users)
    std::string mailRoot;  // where Dovecot keeps the users' mail
};

inline MailPeers useMailPeers(const std::string &host, const std::string &port, const std::string &conf,
                              const std::string &mailRoot, const std::string &ca, const std::string &bus)
{
    ::setenv("SSL_CERT_FILE", ca.c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    return MailPeers{host, std::stoi(port), conf, mailRoot};
}

} // namespace tolm::test

// Declares `var` as the mail peers, or skips (fails under scripts/test)
// when one of their variables is missing. For a test body or SetUp.
#define TOLM_REQUIRE_MAIL_PEERS(var)                                                                                  \
    TOLM_REQUIRE_PEER_ENV(var##Host_, "TOLM_TEST_IMAP_HOST");                                                         \
    TOLM_REQUIRE_PEER_ENV(var##Port_, "TOLM_TEST_IMAP_PORT");                                                         \
    TOLM_REQUIRE_PEER_ENV(var##Conf_, "TOLM_TEST_IMAP_CONF");                                                         \
    TOLM_REQUIRE_PEER_ENV(var##MailRoot_, "TOLM_TEST_IMAP_MAIL_ROOT");                                                \
    TOLM_REQUIRE_PEER_ENV(var##Ca_, "TOLM_TEST_IMAP_CA");                                                             \
    TOLM_REQUIRE_PEER_ENV(var##Bus_, "TOLM_TEST_DBUS_ADDRESS");                                                       \
    const ::tolm::test::MailPeers var =                                                                               \
        ::tolm::test::useMailPeers(var##Host_, var##Port_, var##Conf_, var##MailRoot_, var##Ca_, var##Bus_)
