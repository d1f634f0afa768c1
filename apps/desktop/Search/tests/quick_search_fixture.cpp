// The search page's QML test fixture (TolmTest 1.0 SearchFixture): fills an
// application model's archive through the real engine (a generated mailbox
// imported into a new offline account), compares exported files with the
// generated messages and attachments, breaks a search model's index on
// purpose, and records the links the preview would open. It also prepares
// the web engine of the preview before the first view is made.
#include "hostile_mail.h"
#include "search_mail.h"

#include "app_model.h"
#include "import/import_model.h"
#include "index/tolm_index.h"
#include "message_preview_model.h"
#include "preview/safe_preview.h"
#include "preview/webengine/preview_schemes.h"
#include "search_model.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <QtQml/qqml.h>

#include <sqlite3.h>

#include <unistd.h>

namespace tolm {

class SearchFixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList openedLinks READ openedLinks NOTIFY openedLinksChanged)
public:
    explicit SearchFixture(QObject *parent = nullptr)
        : QObject(parent)
    {
        // Reading the accessibility tree turns Qt's accessibility on in the
        // test process: whether a screen reader is on is the tests' choice.
        assistiveTechnology(false);
        MessagePreviewModel::setLinkOpener([this](const QUrl &url) {
            m_links << url.toString();
            emit openedLinksChanged();
            return true;
        });
    }
    ~SearchFixture() override
    {
        MessagePreviewModel::setLinkOpener([](const QUrl &) { return false; });
        refuseHtml(false);
        assistiveTechnology(false);
    }

    QStringList openedLinks() const { return m_links; }

    // Imports `count` generated messages into a new offline account of the
    // model (kept on this computer) and waits until the index shows them.
    Q_INVOKABLE bool fill(QObject *appModel, int count, int beaconPort)
    {
        m_mail = test::SearchMail::make(count, "http://127.0.0.1:" + std::to_string(beaconPort));
        return importMailbox(appModel, m_mail.mbox, count);
    }

    // Imports the hostile messages (HostileMail) the same way.
    Q_INVOKABLE bool fillHostile(QObject *appModel, int beaconPort)
    {
        return importMailbox(appModel, test::HostileMail::make("http://127.0.0.1:" + std::to_string(beaconPort)),
                             test::HostileMail::count);
    }

    // While on, the preview's safe page of every HTML body is refused, as
    // when HTML cannot be made safe.
    // While on, the preview takes assistive technology for reading the
    // window, as a screen reader does.
    Q_INVOKABLE void assistiveTechnology(bool on)
    {
        MessagePreviewModel::setAssistiveTechnologyProbe([on] { return on; });
    }

    Q_INVOKABLE void refuseHtml(bool refuse)
    {
        if (refuse)
            MessagePreviewModel::setDocumentMaker([](const QString &, std::int64_t) { return std::nullopt; });
        else
            MessagePreviewModel::setDocumentMaker(
                [](const QString &html, std::int64_t id) { return SafePreview::document(html, id); });
    }

    // The attachment names as the save dialog proposes them.
    Q_INVOKABLE static QString suggestedName(const QString &name, int index)
    {
        return AppModel::suggestedAttachmentName(name, index);
    }

    // Whether the file holds the generated message whose subject is
    // `subject`, byte for byte (its line ends as the mailbox had them).
    Q_INVOKABLE bool isMessage(const QString &path, const QString &subject) const
    {
        const std::string wanted = "Subject: " + subject.toStdString() + "\n";
        for (const std::string &message : m_mail.messages)
            if (message.find(wanted) != std::string::npos)
                return read(path) == message;
        return false;
    }
    Q_INVOKABLE bool isPdf(const QString &path) const { return read(path) == test::SearchMail::pdfBytes(); }
    Q_INVOKABLE bool isPng(const QString &path) const { return read(path) == test::SearchMail::pngBytes(); }
    Q_INVOKABLE QString fileStart(const QString &path) const { return QString::fromStdString(read(path).substr(0, 200)); }

    // Points the search model at a copy of the model's index without its
    // full-text table: every word search then fails in the index.
    Q_INVOKABLE bool breakIndex(QObject *searchModel, QObject *appModel)
    {
        auto *search = qobject_cast<SearchModel *>(searchModel);
        auto *app = qobject_cast<AppModel *>(appModel);
        if (!search || !app || !app->index())
            return false;
        const QString copy = m_dir.filePath(QStringLiteral("broken.sqlite"));
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(app->index()->path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            return false;
        const std::string vacuum = "VACUUM INTO '" + copy.toStdString() + "'";
        bool done = sqlite3_exec(db, vacuum.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        db = nullptr;
        done = done && sqlite3_open_v2(copy.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
               sqlite3_exec(db, "DROP TABLE messages_fts", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        if (!done)
            return false;
        auto index = TolmIndex::open(copy.toStdString());
        if (!index)
            return false;
        search->setIndex(*index);
        return true;
    }

signals:
    void openedLinksChanged();

private:
    bool importMailbox(QObject *appModel, const std::string &mbox, int count)
    {
        auto *app = qobject_cast<AppModel *>(appModel);
        if (!app || !m_dir.isValid())
            return false;
        int before = 0;
        for (const AccountRecord &account : app->dashboard().accounts)
            before += account.messages;
        const QString path = m_dir.filePath(QStringLiteral("mail-%1.mbox").arg(++m_imports));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(mbox.data(), qint64(mbox.size())) < 0)
            return false;
        file.close();
        QFuture<ImportModel *> prepared = app->prepareImport({path.toStdString()}, std::nullopt);
        if (!QTest::qWaitFor([&] { return prepared.isFinished(); }, 30000) || prepared.resultCount() == 0)
            return false;
        ImportModel *import = prepared.result();
        if (!import)
            return false;
        import->setAccountName(m_imports == 1 ? std::string("Old mail") : "More mail " + std::to_string(m_imports));
        import->setOnlyOnThisComputer(true);
        import->start();
        if (!QTest::qWaitFor([&] { return import->phaseKind() == ImportModel::PhaseKind::finished; }, 300000))
            return false;
        return QTest::qWaitFor(
            [&] {
                if (!app->index())
                    return false;
                int saved = 0;
                for (const AccountRecord &account : app->dashboard().accounts)
                    saved += account.messages;
                return saved == before + count;
            },
            60000);
    }

    static std::string read(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = file.readAll();
        return std::string(bytes.constData(), std::size_t(bytes.size()));
    }

    QTemporaryDir m_dir;
    int m_imports = 0;
    test::SearchMail m_mail;
    QStringList m_links;
};

} // namespace tolm

namespace {

void registerSearchFixture()
{
    // The preview's web engine: its schemes before the engine starts, no
    // sandbox for root (CI containers), software rendering.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    tolm::PreviewSchemes::registerSchemes();
    QtWebEngineQuick::initialize();
    qmlRegisterType<tolm::SearchFixture>("TolmTest", 1, 0, "SearchFixture");
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(registerSearchFixture)

// Chromium's own code, inside the web engine, deletes a derived type through
// a base of another size and leaves allocations behind at exit (its own, and
// those of the font and device libraries it loads); the sanitizers' reports
// of those are not ours to fix (the preview's own web-engine tests switch
// them off the same way).
extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6WebEngineCore.so\nleak:libQt6WebEngineQuick.so\nleak:libexpat.so\nleak:libudev.so\n"
           "leak:libfontconfig.so\n";
}

#include "quick_search_fixture.moc"
