// SystemDNS against a scripted name server on a loopback address: how Qt's
// answers are filtered (root exchanges, root targets, port 0), a negative
// answer, and a server that never answers, which the time-out ends.
#include "accounts/dns_lookup.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>

namespace tolm {
namespace {

using namespace std::chrono_literals;

// A loopback address of this process's own, so that test processes running
// side by side each have port 53 there.
const QString kServer = QStringLiteral("127.77.%1.%2").arg((::getpid() >> 8) & 0xff).arg((::getpid() & 0xff) | 1);

QByteArray name(const QString &text)
{
    QByteArray out;
    for (const QString &label : text.split(u'.', Qt::SkipEmptyParts)) {
        out += char(label.size());
        out += label.toLatin1();
    }
    out += char(0);
    return out;
}

QByteArray u16(int value)
{
    return QByteArray(1, char((value >> 8) & 0xff)) + QByteArray(1, char(value & 0xff));
}

QByteArray mxData(int preference, const QString &exchange) { return u16(preference) + name(exchange); }
QByteArray srvData(int priority, int port, const QString &target)
{
    return u16(priority) + u16(0) + u16(port) + name(target);
}

// Answers each question with the records scripted for its name; a name
// without a script gets "no such name", a name scripted as silent nothing.
class ScriptedNameServer {
public:
    struct Script {
        bool silent = false;
        int type = 0;
        QList<QByteArray> records;  // record data, in the order sent
    };

    bool listen() { return m_socket.bind(QHostAddress(kServer), 53); }
    std::map<QString, Script> scripts;

    ScriptedNameServer()
    {
        QObject::connect(&m_socket, &QUdpSocket::readyRead, [this] {
            while (m_socket.hasPendingDatagrams())
                answer(m_socket.receiveDatagram());
        });
    }

private:
    void answer(const QNetworkDatagram &query)
    {
        const QByteArray in = query.data();
        if (in.size() < 12)
            return;
        // The question: labels from byte 12, then type and class.
        QStringList labels;
        int at = 12;
        while (at < in.size() && in[at] != 0) {
            const int length = static_cast<unsigned char>(in[at]);
            labels << QString::fromLatin1(in.mid(at + 1, length));
            at += 1 + length;
        }
        const QByteArray question = in.mid(12, at + 5 - 12);
        const auto found = scripts.find(labels.join(u'.').toLower());
        if (found != scripts.end() && found->second.silent)
            return;
        const bool known = found != scripts.end();
        QByteArray out = in.left(2);                       // the query's id
        out += u16(known ? 0x8180 : 0x8183);              // a response; rcode 3 when unknown
        out += u16(1) + u16(known ? int(found->second.records.size()) : 0) + u16(0) + u16(0);
        out += question;
        if (known) {
            for (const QByteArray &data : found->second.records) {
                out += u16(0xC00C) + u16(found->second.type) + u16(1) + u16(0) + u16(60);
                out += u16(int(data.size())) + data;
            }
        }
        // Sent plainly to the asker: a reply made with makeReply() carries a
        // source address the resolver does not take.
        m_socket.writeDatagram(out, query.senderAddress(), quint16(query.senderPort()));
    }

    QUdpSocket m_socket;
};

template <typename T>
T answered(QFuture<T> future, int limitMs = 10000)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, limitMs));
    return future.isFinished() && future.resultCount() > 0 ? future.result() : T{};
}

class SystemDNSTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_server.listen())
            GTEST_SKIP() << "cannot listen on " << kServer.toStdString() << ":53 (needs root)";
        m_dns.setNameserver(kServer);
    }

    ScriptedNameServer m_server;
    SystemDNS m_dns{3s};
};

TEST_F(SystemDNSTest, MXHostsComeBestFirstWithoutTheRoot)
{
    m_server.scripts["example.test"] = {false, 15,
                                        {mxData(20, "b.example.test"), mxData(10, "a.example.test"), mxData(30, "")}};
    EXPECT_EQ(answered(m_dns.mx("example.test")), (QStringList{"a.example.test", "b.example.test"}));

    m_server.scripts["refuses.test"] = {false, 15, {mxData(0, "")}};
    EXPECT_TRUE(answered(m_dns.mx("refuses.test")).isEmpty()) << "a domain that refuses mail";
}

TEST_F(SystemDNSTest, SRVTargetsWithoutTheRootOrPortZero)
{
    m_server.scripts["_imaps._tcp.example.test"] = {
        false, 33, {srvData(0, 993, "imap.example.test"), srvData(1, 0, "zero.example.test"), srvData(2, 993, "")}};
    EXPECT_EQ(answered(m_dns.imapsSRV("example.test")), (QList<SrvTarget>{{"imap.example.test", 993}}));
}

TEST_F(SystemDNSTest, NoSuchNameIsAnEmptyList)
{
    EXPECT_TRUE(answered(m_dns.mx("nothing.test")).isEmpty());
    EXPECT_TRUE(answered(m_dns.imapsSRV("nothing.test")).isEmpty());
}

TEST_F(SystemDNSTest, ASilentServerIsEndedByTheTimeOut)
{
    m_server.scripts["silent.test"] = {true, 15, {}};
    SystemDNS quick(300ms);
    quick.setNameserver(kServer);
    // The resolver's own retries take ten seconds (two tries of five): an
    // answer within six, twenty times the time-out, means they were cut short.
    EXPECT_TRUE(answered(quick.mx("silent.test"), 6000).isEmpty());
}

} // namespace
} // namespace tolm
