// AppModel: saving an archived message or one of its attachments, and
// opening a message in the user's mail program through a private copy. The
// bytes always come from the engine of this process, never the agent's.
#include "app_model.h"

#include "app_model_core.h"

#include "bridge/tolm_core.h"
#include "index/temp_copies.h"
#include "services/bidi_text.h"
#include "services/log_categories.h"

#include <QFile>
#include <QTextBoundaryFinder>
#include <QUrl>
#include <QFuture>

#include <random>

namespace tolm {

namespace {

// Covers the path separators of the common systems, the colon, control characters such as newline
// and tab, and the Unicode line and paragraph separators, which would break a name over two lines.
bool unsafeInFileName(QChar c)
{
    if (c == u'/' || c == u':' || c == u'\\')
        return true;
    const QChar::Category category = c.category();
    return category == QChar::Other_Control || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

// A leading dot would hide the file on Unix-like systems, and dots or spaces at the end are
// dropped by Windows. Inside the name both are kept, so "a.b c" is untouched.
bool trimmedFromFileName(QChar c)
{
    return c.isSpace() || c == u'.';
}

// The first `count` user-perceived characters of `text`.
QString firstCharacters(const QString &text, int count)
{
    // Counts grapheme clusters and not UTF-16 units, so the cut cannot split a surrogate pair or
    // take an accent off its letter. An emoji made of several code points counts as one.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (finder.toNextBoundary() >= 0) {
        // Reached only when the text has at least that many characters. A shorter one runs out of
        // boundaries (-1) and is returned whole.
        if (++seen == count)
            return text.left(finder.position());
    }
    return text;
}

} // namespace

// Cleans in a fixed order: format characters out, unsafe ones to spaces, ends trimmed, then the
// length cut. "../a:b." becomes ".. a b." and, trimmed, "a b". The fallback is returned as given,
// without cleaning, so it has to be a usable name itself.
QString AppModel::fileName(const std::optional<QString> &text, const QString &fallback)
{
    // Format characters go first: a right-to-left override would make
    // "report<RLO>fdp.exe" read as a PDF in the save dialog and in the
    // file manager.
    QString cleaned = bidi::withoutFormatCharacters(text.value_or(QString()));
    // Replaced by a space instead of removed, so the words on both sides stay apart. It has to
    // come before the trimming, which then takes away the spaces this leaves at the ends.
    for (QChar &c : cleaned)
        if (unsafeInFileName(c))
            c = u' ';
    // Two marks move towards each other and the text is cut once. A name made up of dots and
    // spaces alone lets them meet, which leaves it empty and selects the fallback.
    qsizetype begin = 0;
    qsizetype end = cleaned.size();
    while (begin < end && trimmedFromFileName(cleaned[begin]))
        ++begin;
    while (end > begin && trimmedFromFileName(cleaned[end - 1]))
        --end;
    cleaned = cleaned.mid(begin, end - begin);
    if (cleaned.isEmpty())
        return fallback;
    return firstCharacters(cleaned, 80);
}

QString AppModel::suggestedMessageName(const QString &subject, qint64 messageID)
{
    // The extension is added after fileName() has cut the name to 80 characters, so a long subject
    // cannot push it off. Without a usable subject, message 42 is suggested as "message-42.eml".
    return fileName(subject, QStringLiteral("message-%1").arg(messageID)) + QStringLiteral(".eml");
}

QString AppModel::suggestedAttachmentName(const QString &name, int index)
{
    // The index names an attachment that came without a name. One whose name is cleaned away to
    // nothing is a different case and becomes plain "attachment".
    if (name.isEmpty())
        return QStringLiteral("attachment-%1").arg(index);
    return fileName(name, QStringLiteral("attachment"));
}

QString AppModel::mailCopyName(const std::optional<QString> &subject, std::int64_t messageID)
{
    // The id is part of the name in every case, so two messages with the same subject get
    // different copies, while the same message gets the same name again: "Hello" with id 42 gives
    // "Hello-42.eml".
    return fileName(subject, QStringLiteral("message")) + QStringLiteral("-%1.eml").arg(messageID);
}

QFuture<void> AppModel::exportEML(qint64 messageID, const QString &path)
{
    // Without a target there is nothing to write, and the caller gets a finished future and no
    // error.
    if (path.isEmpty())
        return QtFuture::makeReadyFuture();
    Core *core = m_core.get();
    return runThenApply<void>(
        *core,
        [core, messageID, target = path.toStdString()]() -> Done {
            // The export below runs in this process's engine, so that engine has to be started
            // first. A failed start is returned as the result of the export and shown in the same
            // way.
            if (Done started = core->startLocalEngine(); !started)
                return started;
            return TolmCore::exportMessage(messageID, target).result();
        },
        [](AppModel &model, Done exported) {
            // Success is silent, and the future carries no result: a caller learns that the export
            // is over, not how it went.
            if (!exported)
                model.show(exported.error());
        });
}

QFuture<void> AppModel::saveAttachment(qint64 messageID, int index, const QString &path)
{
    if (path.isEmpty())
        return QtFuture::makeReadyFuture();
    Core *core = m_core.get();
    return runThenApply<void>(
        *core,
        [core, messageID, index, target = path.toStdString()]() -> Done {
            // The same order as in exportEML(): the local engine first, then the export, with
            // either failure shown by the step below.
            if (Done started = core->startLocalEngine(); !started)
                return started;
            return TolmCore::exportAttachment(messageID, index, target).result();
        },
        [](AppModel &model, Done exported) {
            if (!exported)
                model.show(exported.error());
        });
}

// Unlike the exports, a failure is not shown by the model. It goes back to the caller inside the
// result, who has to deal with it.
QFuture<Result<MessageView>> AppModel::readMessage(std::int64_t messageID)
{
    Core *core = m_core.get();
    return runThenApply<Result<MessageView>>(
        *core,
        [core, messageID]() -> Result<MessageView> {
            if (Done started = core->startLocalEngine(); !started)
                return std::unexpected(started.error());
            return TolmCore::messageView(messageID).result();
        },
        [](AppModel &, Result<MessageView> view) { return view; });
}

QFuture<void> AppModel::openInMail(qint64 messageID, const QString &subject)
{
    Core *core = m_core.get();
    // The name is settled before the work starts. An empty subject is passed as no subject, and
    // both lead to the "message" fallback, so message 42 becomes "message-42.eml".
    const std::string name =
        mailCopyName(subject.isEmpty() ? std::nullopt : std::optional<QString>(subject), messageID).toStdString();
    return runThenApply<void>(
        *core,
        [core, messageID, name]() -> Result<std::filesystem::path> {
            if (Done started = core->startLocalEngine(); !started)
                return std::unexpected(started.error());
            const std::filesystem::path directory = TempCopies::openInMailDirectory();
            // The folder and its parent are the user's alone (0700), so nobody
            // else can put a link where a copy goes.
            if (auto parent = TolmPaths::ensurePrivateDirectory(directory.parent_path()); !parent)
                return std::unexpected(asBridgeError(parent.error()));
            // The path returned by this call, and not the one asked for, is the base of the
            // scratch file and of the copy.
            auto folder = TolmPaths::ensurePrivateDirectory(directory);
            if (!folder)
                return std::unexpected(asBridgeError(folder.error()));
            // Earlier copies are tidied before the new one is written, so the new one is not among
            // those looked at.
            TempCopies::purgeWhileRunning(*folder, std::chrono::system_clock::now());
            // The engine writes a scratch file in the private folder; the copy
            // itself is then created new, not through a link, owner-only.
            std::random_device random;
            // A random name keeps two messages opened at the same moment from writing to one
            // scratch file, and the leading dot keeps it out of ordinary listings.
            const std::string scratchName = ".export-" + std::to_string(random()) + std::to_string(random());
            const std::filesystem::path scratch = *folder / scratchName;
            const Done exported = TolmCore::exportMessage(messageID, scratch.string()).result();
            // A failed export may have left part of a file behind. Removing it is best effort: the
            // export's own error is the one worth reporting.
            if (!exported) {
                std::error_code ignored;
                std::filesystem::remove(scratch, ignored);
                return std::unexpected(exported.error());
            }
            QFile file(QString::fromStdString(scratch.string()));
            QByteArray bytes;
            // A failed open leaves the bytes empty, and an empty array alone would look like an
            // empty message. The file's error state tells the two apart, for the opening as for
            // the reading, and it is taken before close(), which can reset it.
            if (file.open(QIODevice::ReadOnly))
                bytes = file.readAll();
            const bool read = file.error() == QFileDevice::NoError;
            file.close();
            // The content is in memory by now, so the scratch file goes whether or not the read
            // succeeded.
            std::error_code ignored;
            std::filesystem::remove(scratch, ignored);
            if (!read)
                return std::unexpected(asBridgeError(PathError{scratch, "cannot be read"}));
            // The same message opened again is written again under its name.
            std::filesystem::remove(*folder / name, ignored);
            // The view points into the byte array, which stays alive until the call has returned.
            // The name is the final one, since this is the file the mail program will show.
            PathResult<std::filesystem::path> copy =
                TempCopies::writeCopy(*folder, name, std::string_view(bytes.constData(), bytes.size()));
            if (!copy)
                return std::unexpected(asBridgeError(copy.error()));
            return *copy;
        },
        [](AppModel &model, Result<std::filesystem::path> copy) {
            if (!copy) {
                model.show(copy.error());
                return;
            }
            // Opening the file waits for this second step, when the copy is complete on disk. If
            // the mail program cannot be started the copy stays where it is and is left to a later
            // purge.
            const QUrl url = QUrl::fromLocalFile(QString::fromStdString(copy->string()));
            if (!model.m_core->options.openFile(url)) {
                qCWarning(appLog, "could not open a message in the mail program");
                model.show(asBridgeError(PathError{*copy, "could not be opened in the mail program"}));
            }
        });
}

} // namespace tolm
