// Saving archived messages and attachments and opening a message in the
// mail program, with the real engine: the file name rule, the bytes that
// reach the files, the private folder of the copies (with the opener
// replaced, so nothing is opened), and the engine of this process started
// for them even while the agent runs.
#include "app_model_fixture.h"

#include "bridge/message_view.h"
#include "bridge/tolm_core.h"
#include "index/temp_copies.h"

#include "bridge/tests/records_test_support.h"

#include <QUrl>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace tolm::test {
namespace {

TEST(AppModelFileNames, UnsafeCharactersBecomeSpacesAndTheRestIsTrimmedAndCut)
{
    const QString longSubject = QString(100, u'x');
    struct Case {
        std::optional<QString> text;
        QString expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, QStringLiteral("fallback")},
        {QString(), QStringLiteral("fallback")},
        {QStringLiteral("Re: a/b"), QStringLiteral("Re  a b")},
        {QStringLiteral("back\\slash"), QStringLiteral("back slash")},
        {QStringLiteral(" . .. . "), QStringLiteral("fallback")},
        {QStringLiteral("..Report."), QStringLiteral("Report")},
        {QStringLiteral("tab\there"), QStringLiteral("tab here")},
        {QStringLiteral("two\nlines\r\n"), QStringLiteral("two lines")},
        {QStringLiteral("para\u2029graph"), QStringLiteral("para graph")},
        // A right-to-left override would make this read "reportexe.pdf".
        {QStringLiteral("report\u202Efdp.exe"), QStringLiteral("reportfdp.exe")},
        {QStringLiteral("\u2067evil\u2069\u200B.pdf\u200E"), QStringLiteral("evil.pdf")},
        {longSubject, QString(80, u'x')},
        // Characters, not code units: an emoji is one.
        {QString(79, u'a') + QStringLiteral("\U0001F600tail"), QString(79, u'a') + QStringLiteral("\U0001F600")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppModel::fileName(c.text, QStringLiteral("fallback")), c.expected)
            << (c.text ? c.text->toStdString() : "(none)");

    EXPECT_EQ(AppModel::suggestedMessageName(QString(), 42), QStringLiteral("message-42.eml"));
    EXPECT_EQ(AppModel::suggestedMessageName(QStringLiteral("Re: a/b"), 42), QStringLiteral("Re  a b.eml"));
    EXPECT_EQ(AppModel::suggestedMessageName(longSubject, 42), QString(80, u'x') + QStringLiteral(".eml"));
    EXPECT_EQ(AppModel::mailCopyName(QStringLiteral("Invoice"), 42), QStringLiteral("Invoice-42.eml"));
    EXPECT_EQ(AppModel::mailCopyName(std::nullopt, 42), QStringLiteral("message-42.eml"));
    EXPECT_EQ(AppModel::suggestedAttachmentName(QString(), 3), QStringLiteral("attachment-3"));
    EXPECT_EQ(AppModel::suggestedAttachmentName(QStringLiteral("..."), 3), QStringLiteral("attachment"));
    EXPECT_EQ(AppModel::suggestedAttachmentName(QStringLiteral("report.pdf"), 3), QStringLiteral("report.pdf"));
}

class AppModelMessages : public AppModelTest {
protected:
    // Imports the two letters of the small mbox into a new offline account.
    void importLetters(AppModel &model)
    {
        const fs::path mbox = m_root / "letters.mbox";
        testing::writeFile(mbox, testing::smallMbox());
        ImportModel *import = await(model.prepareImport({mbox}, std::nullopt));
        ASSERT_NE(import, nullptr) << model.errorMessage().toStdString();
        import->setOnlyOnThisComputer(true);
        import->start();
        // An agent that has just begun may still hold the index for its own
        // start-up; the engine then answers busy ("try again later"), and the
        // import is asked for again, as a person would.
        ASSERT_TRUE(waitFor(
            [&] {
                const bool busy = import->phaseKind() == ImportModel::PhaseKind::choosing && import->problem() &&
                                  import->problem()->code() == TolmError::Code::busy;
                if (busy)
                    import->start();
                return import->phaseKind() == ImportModel::PhaseKind::finished;
            },
            60s))
            << static_cast<int>(import->phaseKind()) << " "
            << (import->problem() ? import->problem()->message() : std::string("no problem"));
        m_lunch = testing::indexId(dataDirectory(), "SELECT id FROM messages WHERE subject = 'Lunch plans'");
        m_report = testing::indexId(dataDirectory(), "SELECT id FROM messages WHERE subject = 'Quarterly report'");
    }

    static std::string contents(const fs::path &path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    AppModel::Options openerOptions()
    {
        AppModel::Options opts = options();
        opts.agentSocket = "";
        opts.openFile = [this](const QUrl &url) {
            m_opened.push_back(url);
            return m_openerWorks;
        };
        return opts;
    }

    std::int64_t m_lunch = 0;
    std::int64_t m_report = 0;
    std::vector<QUrl> m_opened;
    bool m_openerWorks = true;
};

TEST_F(AppModelMessages, AMessageAndAnAttachmentAreSavedWhereTheUserChose)
{
    AppModel &model = makeModel(openerOptions());
    ASSERT_TRUE(startModel(model));
    ASSERT_NO_FATAL_FAILURE(importLetters(model));

    const fs::path eml = m_root / "saved.eml";
    await(model.exportEML(m_lunch, QString::fromStdString(eml.string())));
    EXPECT_EQ(model.errorMessage(), QString());
    EXPECT_NE(contents(eml).find("Subject: Lunch plans"), std::string::npos);

    const Result<MessageView> view = TolmCore::messageView(m_report).result();
    ASSERT_TRUE(view);
    const auto attachment = std::ranges::find(view->attachments, std::optional<std::string>("report.pdf"),
                                              &MessageView::Attachment::name);
    ASSERT_NE(attachment, view->attachments.end());
    const fs::path pdf = m_root / "report.pdf";
    await(model.saveAttachment(m_report, attachment->index, QString::fromStdString(pdf.string())));
    EXPECT_EQ(model.errorMessage(), QString());
    EXPECT_EQ(contents(pdf), testing::kPdfBytes);

    // A cancelled dialog: nothing happens.
    EXPECT_TRUE(model.exportEML(m_lunch, QString()).isFinished());
    // A message the archive does not have: the alert.
    await(model.exportEML(m_report + 1000, QString::fromStdString((m_root / "none.eml").string())));
    EXPECT_NE(model.errorMessage(), QString());
}

TEST_F(AppModelMessages, OpenInMailWritesAPrivateCopyAndHandsItToTheMailProgram)
{
    AppModel &model = makeModel(openerOptions());
    ASSERT_TRUE(startModel(model));
    ASSERT_NO_FATAL_FAILURE(importLetters(model));

    await(model.openInMail(m_lunch, QStringLiteral("Lunch: plans")));
    EXPECT_EQ(model.errorMessage(), QString());
    ASSERT_EQ(m_opened.size(), 1u);
    const fs::path directory = TempCopies::openInMailDirectory();
    const fs::path copy = directory / ("Lunch  plans-" + std::to_string(m_lunch) + ".eml");
    EXPECT_EQ(m_opened.front(), QUrl::fromLocalFile(QString::fromStdString(copy.string())));
    EXPECT_NE(contents(copy).find("Subject: Lunch plans"), std::string::npos);
    struct stat file {};
    struct stat folder {};
    ASSERT_EQ(::lstat(copy.c_str(), &file), 0);
    ASSERT_EQ(::stat(directory.c_str(), &folder), 0);
    EXPECT_EQ(file.st_mode & 07777, 0600u);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    // Only the copy is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 1);

    // Opened again: written again under the same name. A link put in its
    // place is replaced, and what it pointed to is left alone.
    const fs::path victim = m_root / "victim.txt";
    testing::writeFile(victim, "keep me");
    fs::remove(copy);
    fs::create_symlink(victim, copy);
    await(model.openInMail(m_lunch, QStringLiteral("Lunch: plans")));
    EXPECT_EQ(model.errorMessage(), QString());
    EXPECT_EQ(contents(victim), "keep me");
    ASSERT_EQ(::lstat(copy.c_str(), &file), 0);
    EXPECT_TRUE(S_ISREG(file.st_mode));
    EXPECT_EQ(m_opened.size(), 2u);

    // No subject: the fallback name.
    await(model.openInMail(m_report, QString()));
    EXPECT_TRUE(fs::exists(directory / ("message-" + std::to_string(m_report) + ".eml")));

    // Nothing takes the file: the alert.
    m_openerWorks = false;
    await(model.openInMail(m_lunch, QStringLiteral("Lunch")));
    EXPECT_NE(model.errorMessage(), QString());
}

TEST_F(AppModelMessages, TheEngineHereIsStartedForTheBytesEvenWhileTheAgentRuns)
{
    startAgent();
    AppModel::Options opts = openerOptions();
    opts.agentSocket = TolmPaths::socketPath().string();
    AppModel &model = makeModel(opts);
    ASSERT_TRUE(startModel(model));
    // The import goes through the agent.
    ASSERT_NO_FATAL_FAILURE(importLetters(model));
    EXPECT_FALSE(model.localEngineReady());

    const fs::path eml = m_root / "saved.eml";
    await(model.exportEML(m_lunch, QString::fromStdString(eml.string())));
    EXPECT_EQ(model.errorMessage(), QString());
    EXPECT_TRUE(model.localEngineReady());
    EXPECT_NE(contents(eml).find("Subject: Lunch plans"), std::string::npos);
}

TEST_F(AppModelMessages, AnEngineThatCannotStartShowsItsErrorAndWritesNothing)
{
    // The data folder cannot be made: a file stands where it would go.
    testing::writeFile(m_root / "blocked", "");
    ::setenv("XDG_DATA_HOME", (m_root / "blocked").c_str(), 1);
    AppModel &model = makeModel(openerOptions());
    const fs::path eml = m_root / "saved.eml";
    await(model.exportEML(1, QString::fromStdString(eml.string())));
    EXPECT_NE(model.errorMessage(), QString());
    EXPECT_FALSE(model.localEngineReady());
    EXPECT_FALSE(fs::exists(eml));

    model.dismissError();
    await(model.openInMail(1, QStringLiteral("Lunch")));
    EXPECT_NE(model.errorMessage(), QString());
    EXPECT_TRUE(m_opened.empty());
}

} // namespace
} // namespace tolm::test
