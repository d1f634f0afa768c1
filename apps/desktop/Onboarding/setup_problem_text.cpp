// The title and advice of each setup problem. The same advice serves two
// pairs of cases (time-out and unreachable, refused and throttled).
#include "setup_problem_text.h"

#include "app_model_follow.h"
#include "encryption/recovery_key.h"
#include "services/bidi_text.h"
#include "services/disk_space.h"
#include "services/tolm_paths.h"

#include <QCoreApplication>

namespace tolm {

namespace {

// Turns a setup problem into words: a title, advice, and longer alert and start texts that add
// facts such as a folder path or the engine's message. The problemtext functions build on each
// other: banner joins title and advice, while alertText and startText pass their advice through
// withFacts. The variants ending in Here look up the data directory first. ProblemTexts offers the
// same texts to callers that hold a plain int, passing each number through caseOf, and raises a
// revision when the language changes.
SetupProblem caseOf(int value)
{
    // Both bounds are inclusive and rest on wrongPassword being the lowest case and unknown the
    // highest. A case added outside them would be shown as unknown, so new ones belong in between.
    if (value < SetupProblem::wrongPassword || value > SetupProblem::unknown)
        return SetupProblem::unknown;
    return static_cast<SetupProblem::Case>(value);
}

// The problems whose text names the index file.
bool namesIndexFile(SetupProblem problem)
{
    // Steers two places that must agree: dataDirectoryFor looks up the folder for these problems,
    // and withFacts appends the file's path for them. A case added here gets both.
    return problem == SetupProblem::indexDamaged || problem == SetupProblem::indexUnavailable ||
           problem == SetupProblem::indexMissing;
}

} // namespace

// The text is looked up at each call, so it follows the translation in force then; a string kept
// by a caller stays in the old language. Titles carry no final period, because banner adds one.
QString problemtext::title(SetupProblem problem)
{
    // With no default label, a compiler can warn about a case that has no title. Each string is a
    // whole literal inside its translate call, since Qt's extraction tool finds literals, not text
    // put together at run time.
    switch (problem.value()) {
    case SetupProblem::wrongPassword: return QCoreApplication::translate("SetupProblem", "The server didn’t accept the email or password");
    case SetupProblem::gmailAppPasswordNeeded: return QCoreApplication::translate("SetupProblem", "Gmail needs an app password");
    case SetupProblem::imapDisabled: return QCoreApplication::translate("SetupProblem", "IMAP is turned off for this mailbox");
    // Mail server and storage endpoint share this title; their advice differs, because one is
    // reached by name and port and the other by an endpoint address.
    case SetupProblem::tlsFailure:
    case SetupProblem::endpointTlsFailure: return QCoreApplication::translate("SetupProblem", "Can’t set up a secure connection");
    case SetupProblem::timeout: return QCoreApplication::translate("SetupProblem", "The server took too long to answer");
    case SetupProblem::unreachable: return QCoreApplication::translate("SetupProblem", "Can’t reach the server");
    case SetupProblem::serverRefused: return QCoreApplication::translate("SetupProblem", "The server refused the connection");
    case SetupProblem::throttled: return QCoreApplication::translate("SetupProblem", "The server is limiting connections right now");
    case SetupProblem::microsoftNotConfigured: return QCoreApplication::translate("SetupProblem", "Microsoft sign-in isn’t available yet");
    case SetupProblem::signInExpired: return QCoreApplication::translate("SetupProblem", "The sign-in expired");
    case SetupProblem::signInCancelled: return QCoreApplication::translate("SetupProblem", "The sign-in was cancelled");
    case SetupProblem::adminConsentRequired: return QCoreApplication::translate("SetupProblem", "Your organization must approve Tolm");
    case SetupProblem::appRegistrationRejected: return QCoreApplication::translate("SetupProblem", "Microsoft rejected Tolm’s sign-in request");
    case SetupProblem::signInServiceUnavailable: return QCoreApplication::translate("SetupProblem", "Can’t reach Microsoft’s sign-in service");
    case SetupProblem::badKeys: return QCoreApplication::translate("SetupProblem", "The access keys weren’t accepted");
    case SetupProblem::accessDenied: return QCoreApplication::translate("SetupProblem", "These keys can’t write to the bucket");
    case SetupProblem::noSuchBucket: return QCoreApplication::translate("SetupProblem", "The bucket doesn’t exist");
    case SetupProblem::wrongRegion: return QCoreApplication::translate("SetupProblem", "The bucket is in another region");
    case SetupProblem::destinationUnavailable: return QCoreApplication::translate("SetupProblem", "The destination isn’t available");
    case SetupProblem::destinationWriteTest: return QCoreApplication::translate("SetupProblem", "The write test failed");
    case SetupProblem::destinationExists: return QCoreApplication::translate("SetupProblem", "This destination is already in Tolm");
    case SetupProblem::destinationInDataFolder: return QCoreApplication::translate("SetupProblem", "This folder holds Tolm’s own data");
    case SetupProblem::notMailServer: return QCoreApplication::translate("SetupProblem", "That server isn’t a mail server");
    case SetupProblem::endpointNotStorage: return QCoreApplication::translate("SetupProblem", "That address isn’t a storage service");
    case SetupProblem::encryptionMismatch: return QCoreApplication::translate("SetupProblem", "This place already holds a backup saved another way");
    case SetupProblem::encryptionKeysNotReady: return QCoreApplication::translate("SetupProblem", "The recovery key hasn’t been confirmed yet");
    case SetupProblem::recoveryMismatch: return QCoreApplication::translate("SetupProblem", "That isn’t this computer’s recovery key");
    case SetupProblem::accountAlreadyAdded: return QCoreApplication::translate("SetupProblem", "This account is already in Tolm");
    case SetupProblem::accountStopped: return QCoreApplication::translate("SetupProblem", "This account is no longer backed up");
    case SetupProblem::accountDeleting: return QCoreApplication::translate("SetupProblem", "The saved backup of this account is being deleted");
    case SetupProblem::accountOnDestination: return QCoreApplication::translate("SetupProblem", "This account still backs up to that destination");
    case SetupProblem::offlineAccount: return QCoreApplication::translate("SetupProblem", "This account was imported from files and has no server");
    case SetupProblem::importUnreadable: return QCoreApplication::translate("SetupProblem", "Tolm can’t read what you chose");
    case SetupProblem::importNotMbox: return QCoreApplication::translate("SetupProblem", "There’s no mailbox file in what you chose");
    case SetupProblem::busy: return QCoreApplication::translate("SetupProblem", "A backup is using the data right now");
    // The case says keychain but the text says keyring; the advice for it uses the same word, so
    // the two should change together.
    case SetupProblem::keychain: return QCoreApplication::translate("SetupProblem", "Can’t save the password in the keyring");
    case SetupProblem::diskFull: return QCoreApplication::translate("SetupProblem", "The disk with Tolm’s data is full");
    case SetupProblem::clockWrong: return QCoreApplication::translate("SetupProblem", "This computer’s clock may be wrong");
    case SetupProblem::indexDamaged: return QCoreApplication::translate("SetupProblem", "Tolm’s index file is damaged");
    case SetupProblem::indexUnavailable: return QCoreApplication::translate("SetupProblem", "Tolm can’t open or write its index file");
    case SetupProblem::indexMissing: return QCoreApplication::translate("SetupProblem", "Tolm’s index file is missing");
    case SetupProblem::invalidInput: return QCoreApplication::translate("SetupProblem", "Some details aren’t valid");
    case SetupProblem::systemFolder: return QCoreApplication::translate("SetupProblem", "This folder belongs to the system");
    case SetupProblem::settingsNotSaved: return QCoreApplication::translate("SetupProblem", "Tolm couldn’t save the setting");
    case SetupProblem::programFolderUnusable:
        return QCoreApplication::translate("SetupProblem", "Background backups can’t start from Tolm’s folder");
    // Leaves the switch for the general title, which also serves any value that matches no case.
    case SetupProblem::unknown: break;
    }
    return QCoreApplication::translate("SetupProblem", "Something went wrong");
}

// Has the same shape as title, so a new case needs an entry in both; with an entry missing here,
// it falls through to the general advice at the end. The overload that takes a server name uses
// this one for whatever it doesn't word itself.
QString problemtext::advice(SetupProblem problem)
{
    switch (problem.value()) {
    case SetupProblem::wrongPassword:
        return QCoreApplication::translate("SetupProblem", "Check the address and password. If they’re right, make sure IMAP access is turned on in your "
                  "provider’s webmail settings.");
    // Gmail gets its own case because the generic password advice would mislead: the normal
    // password can be typed correctly and still be refused.
    case SetupProblem::gmailAppPasswordNeeded:
        return QCoreApplication::translate("SetupProblem", "Use an app password, not your normal Gmail password. It needs 2-Step Verification on your Google "
                  "account. In Google Workspace, the administrator must allow IMAP and app passwords.");
    // Covers two causes that need different people: an address other than the one typed, which the
    // user can correct, and a mailbox setting that only an administrator may change.
    case SetupProblem::imapDisabled:
        return QCoreApplication::translate("SetupProblem", "Sign in with the same address you typed. In Microsoft 365, ask your administrator to turn on IMAP "
                  "for your mailbox.");
    case SetupProblem::tlsFailure:
        return QCoreApplication::translate("SetupProblem", "Check the server name and port (usually 993). The server’s certificate must be valid for that "
                  "name.");
    // Adds the issuing authority, which the mail server's text leaves out: an endpoint with a
    // self-signed certificate fails even when its name is right.
    case SetupProblem::endpointTlsFailure:
        return QCoreApplication::translate("SetupProblem", "Check the endpoint address. The server’s certificate must be valid for that name "
                  "and issued by an authority this computer trusts.");
    // Something did answer at this address, so the advice points at the name and port and not at
    // the internet connection, as it does for an unreachable server.
    case SetupProblem::notMailServer:
        return QCoreApplication::translate("SetupProblem", "Check the server name and port (usually 993): what answers there doesn’t "
                  "speak IMAP.");
    case SetupProblem::endpointNotStorage:
        return QCoreApplication::translate("SetupProblem", "Check the endpoint address: what answers there doesn’t speak the S3 "
                  "protocol.");
    // Neutral wording for callers that don't know the server's name. With a name, the other
    // overload replaces it by a sentence that says which server is silent.
    case SetupProblem::timeout:
    case SetupProblem::unreachable:
        return QCoreApplication::translate("SetupProblem", "Check your internet connection and the server name, then try again.");
    // Nothing the user typed is blamed in either case, so waiting is the whole advice.
    case SetupProblem::serverRefused:
    case SetupProblem::throttled:
        return QCoreApplication::translate("SetupProblem", "Wait a few minutes and try again.");
    // Trying again can't help until the program itself changes, so this text doesn't suggest it.
    case SetupProblem::microsoftNotConfigured:
        return QCoreApplication::translate("SetupProblem", "This version of Tolm doesn’t have its Microsoft registration yet. You can add the account as soon "
                  "as an update includes it.");
    case SetupProblem::signInExpired: return QCoreApplication::translate("SetupProblem", "Sign in with Microsoft again.");
    case SetupProblem::signInCancelled: return QCoreApplication::translate("SetupProblem", "Sign in again and accept the permissions Tolm asks for.");
    // Here the user can't grant the approval alone, so the text names who can before it suggests
    // another try.
    case SetupProblem::adminConsentRequired:
        return QCoreApplication::translate("SetupProblem", "Ask your organization’s administrator to approve Tolm for your account, then try again.");
    case SetupProblem::appRegistrationRejected:
        return QCoreApplication::translate("SetupProblem", "Try again later. If it keeps happening, contact Tolm support.");
    case SetupProblem::signInServiceUnavailable:
        return QCoreApplication::translate("SetupProblem", "Check your internet connection and try again in a few minutes.");
    // The clock is mentioned because S3 requests are signed with their time, and a server refuses
    // one that is too far from its own. Correct keys on a computer with a wrong clock can
    // therefore look like bad ones.
    case SetupProblem::badKeys:
        return QCoreApplication::translate("SetupProblem", "Check the access key and secret. If they’re right, make sure the date and time of this computer "
                  "are correct.");
    // Differs from badKeys: the keys were recognized, and what is lacking is permission on this
    // bucket.
    case SetupProblem::accessDenied:
        return QCoreApplication::translate("SetupProblem", "Give these keys permission to read and write in this bucket, or use other keys.");
    case SetupProblem::noSuchBucket:
        return QCoreApplication::translate("SetupProblem", "Check the bucket name, or create the bucket in your provider’s console first.");
    case SetupProblem::wrongRegion: return QCoreApplication::translate("SetupProblem", "Choose the region where the bucket was created.");
    // Names both kinds of place that can go missing between runs, a disk and a network share.
    case SetupProblem::destinationUnavailable:
        return QCoreApplication::translate("SetupProblem", "Connect the disk or mount the network share, then try again.");
    // The test has two halves, writing and reading back, so a place that accepts files but doesn't
    // return them fails it as well.
    case SetupProblem::destinationWriteTest:
        return QCoreApplication::translate("SetupProblem", "Tolm couldn’t write and read back a test file there. Check the permissions of the destination.");
    case SetupProblem::destinationExists: return QCoreApplication::translate("SetupProblem", "Check it in the list instead of adding it again.");
    case SetupProblem::destinationInDataFolder:
        return QCoreApplication::translate("SetupProblem", "A backup kept inside Tolm’s data folder, or in a folder that holds it, would be lost "
                  "with it. Choose a folder apart from it, for example on another disk.");
    case SetupProblem::encryptionMismatch:
        // The S3 form has no prefix field: another bucket is what the person can choose.
        return QCoreApplication::translate("SetupProblem", "An encrypted backup and an unencrypted one can’t share a place. Choose another folder or another bucket.");
    case SetupProblem::encryptionKeysNotReady:
        return QCoreApplication::translate("SetupProblem", "Turn encryption on again to save and confirm the recovery key, then add the destination.");
    // The key's beginning goes in through %1 and not in the translated text, so a translation
    // can't alter it. Its length is passed along with the pointer, so the conversion doesn't
    // depend on a terminating zero.
    case SetupProblem::recoveryMismatch:
        //: %1 is the fixed beginning of every recovery key, AGE-SECRET-KEY-1
        return QCoreApplication::translate("SetupProblem", "Check that you pasted the whole key, from %1 to the end.")
            .arg(QString::fromLatin1(RecoveryKey::prefix.data(), static_cast<int>(RecoveryKey::prefix.size())));
    // Also points to signing in again, because an account that is no longer backed up still counts
    // as added.
    case SetupProblem::accountAlreadyAdded:
        return QCoreApplication::translate("SetupProblem", "It’s in the sidebar. If it’s no longer backed up, open it and sign in again.");
    case SetupProblem::accountStopped:
        return QCoreApplication::translate("SetupProblem", "Sign in again to back it up or restore into it. Its saved mail is still here.");
    case SetupProblem::accountDeleting: return QCoreApplication::translate("SetupProblem", "Finish deleting it from the account’s page first.");
    // The order in the text matters: the account has to stop using the destination before its
    // files there are deleted.
    case SetupProblem::accountOnDestination:
        return QCoreApplication::translate("SetupProblem", "Uncheck the destination in Edit and save, then delete the account’s files there.");
    case SetupProblem::offlineAccount:
        return QCoreApplication::translate("SetupProblem", "Search it, export it or restore it into another account. To add more mail to it, import more "
                  "files.");
    // Here the choice couldn't be read, so the same one may work later; in the next case it holds
    // no mailbox, so the user is told which kinds to choose.
    case SetupProblem::importUnreadable:
        return QCoreApplication::translate("SetupProblem", "Check that the file or folder is still there and the disk is connected, then choose it again.");
    case SetupProblem::importNotMbox:
        return QCoreApplication::translate("SetupProblem", "Choose an .mbox file (such as Google Takeout’s), an Apple Mail mailbox or a Thunderbird "
                  "profile folder.");
    case SetupProblem::busy: return QCoreApplication::translate("SetupProblem", "Try again when the current backup ends.");
    case SetupProblem::keychain: return QCoreApplication::translate("SetupProblem", "Unlock this computer’s keyring and try again.");
    // Suggests a new try by hand. During the program's start that would be wrong, so startText
    // uses its own wording for a full disk.
    case SetupProblem::diskFull:
        return QCoreApplication::translate("SetupProblem", "Free up space on the disk that holds Tolm’s data, then try again.");
    // A certificate has a first day of validity, so a clock that runs behind makes a good one look
    // as if it weren't valid yet. The time zone is listed because a wrong one shifts the moment
    // the computer believes it is.
    case SetupProblem::clockWrong:
        return QCoreApplication::translate("SetupProblem", "The server’s certificate isn’t valid yet by this computer’s date and time. Check the "
                  "date, time and time zone in the system settings, then try again.");
    // The three index problems open with the same sentence, since the saved mail is kept apart
    // from the index. This one and the missing index ask the user to leave the data folder alone;
    // only the unavailable index, which a disk or permission can cause, suggests another try.
    case SetupProblem::indexDamaged:
        return QCoreApplication::translate("SetupProblem", "The mail saved in the archive is untouched. Tolm stopped writing to the index so the damage "
                  "doesn’t spread, and backups wait. Keep Tolm’s data folder as it is and contact Tolm support.");
    case SetupProblem::indexUnavailable:
        return QCoreApplication::translate("SetupProblem", "The mail saved in the archive is untouched. Check that the disk is connected and not "
                  "read-only, and that the file and its folder belong to you, then try again.");
    // The refusal to make a new index is stated so that the user doesn't expect the file to come
    // back by itself: an empty one would list none of the mail that is still in the archive.
    case SetupProblem::indexMissing:
        return QCoreApplication::translate("SetupProblem", "The mail saved in the archive is untouched. Tolm doesn’t make a new, "
                  "empty index over it, and backups wait. Put the index file back from a copy of Tolm’s data "
                  "folder, or keep the data folder as it is and contact Tolm support.");
    case SetupProblem::invalidInput: return QCoreApplication::translate("SetupProblem", "Review the details and try again.");
    case SetupProblem::systemFolder:
        return QCoreApplication::translate("SetupProblem", "Tolm doesn’t save backups in system folders such as /etc, /usr or /var. Choose a "
                  "folder in your home folder or on an external disk.");
    // The cause passes by itself once the other program lets go, so the same change can simply be
    // made again.
    case SetupProblem::settingsNotSaved:
        return QCoreApplication::translate("SetupProblem", "Another Tolm program kept the settings busy. Change the setting again in a moment.");
    case SetupProblem::programFolderUnusable:
        return QCoreApplication::translate("SetupProblem", "The name of the folder Tolm is installed in can’t be used to start it in the "
                  "background. Move Tolm to a folder with a plain name, then turn background backups on again.");
    // Leaves for the general advice, the counterpart of the general title.
    case SetupProblem::unknown: break;
    }
    return QCoreApplication::translate("SetupProblem", "Try again. If it keeps happening, contact Tolm support.");
}

QString problemtext::advice(SetupProblem problem, const QString &server)
{
    // The server's name helps only when nothing answered, so other problems keep their own advice
    // even if a name is given. An empty name falls back too; otherwise the sentence would begin
    // with a gap.
    if (server.isEmpty() || (problem != SetupProblem::timeout && problem != SetupProblem::unreachable))
        return advice(problem);
    //: %1 is the mail server's name as typed, such as imap.example.com
    return QCoreApplication::translate("SetupProblem", "%1 doesn’t answer. Check the server name and port, then try again.")
        .arg(bidi::isolated(server));
}

QString problemtext::banner(SetupProblem problem)
{
    // For busy this gives "A backup is using the data right now. Try again when the current backup
    // ends." The advice is the one without a server name.
    return title(problem) + QStringLiteral(". ") + advice(problem);
}

namespace {

// `text` (the problem's advice), then where the data lies for a full disk,
// the index file for its problems, the engine's message for those that
// show it.
QString withFacts(QString text, SetupProblem problem, const std::string &detail, const QString &dataDirectory)
{
    // A full disk isn't among the index problems, so at most one of the two path lines is added.
    // With the folder /data/tolm this one reads "Tolm’s data: /data/tolm"; an empty folder leaves
    // the line out.
    if (problem == SetupProblem::diskFull && !dataDirectory.isEmpty())
        //: %1 is the folder where Tolm keeps its archive and index
        text += QStringLiteral("\n") + QCoreApplication::translate("SetupProblem", "Tolm’s data: %1").arg(dataDirectory);
    // The caller passes the folder, not the file; indexURL derives the file's path from it, so the
    // text names the path that TolmPaths gives for that folder.
    if (namesIndexFile(problem) && !dataDirectory.isEmpty())
        //: %1 is the path of Tolm's index database file
        text += QStringLiteral("\n") + QCoreApplication::translate("SetupProblem", "The index file: %1")
                                            .arg(QString::fromStdString(
                                                TolmPaths::indexURL(dataDirectory.toStdString()).string()));
    // The problem decides whether the engine's message is shown; for the others a detail is
    // dropped, so callers can pass it without checking. It comes last, after a blank line that
    // sets it apart from the advice.
    if (problem.showsDetail() && !detail.empty())
        text += QStringLiteral("\n\n") + QString::fromStdString(detail);
    return text;
}

// The data directory of this program, for the problems whose text names it.
QString dataDirectoryFor(SetupProblem problem)
{
    // The folder is looked up only for problems whose text uses it. If the lookup fails, the
    // result is empty, as for other problems, and withFacts then leaves the path line out instead
    // of showing a blank one.
    if (problem == SetupProblem::diskFull || namesIndexFile(problem))
        if (const auto data = TolmPaths::dataDirectory())
            return QString::fromStdString(data->path.string());
    return {};
}

} // namespace

// Takes the folder from the caller, for one who already knows it; alertTextHere is the form that
// finds it.
QString problemtext::alertText(SetupProblem problem, const std::string &detail, const QString &dataDirectory)
{
    return withFacts(advice(problem), problem, detail, dataDirectory);
}

QString problemtext::alertTextHere(SetupProblem problem, const std::string &detail)
{
    // The folder is found from the problem first, then handed on, so both forms give the same text
    // for the same folder.
    return alertText(problem, detail, dataDirectoryFor(problem));
}

QString problemtext::startText(SetupProblem problem, const std::string &detail, const QString &dataDirectory)
{
    // Only a full disk reads differently at the start; other problems get the same text as an
    // alert.
    if (problem != SetupProblem::diskFull)
        return alertText(problem, detail, dataDirectory);
    // The start goes on by itself once there is room: no Try Again needed.
    //: %1 is the room Tolm needs on the disk, such as 537 MB
    return withFacts(QCoreApplication::translate("SetupProblem", "Almost no space is left on the disk that holds Tolm’s "
                                                                 "data. Free up space until at least %1 is free: Tolm "
                                                                 "then opens by itself.")
                         .arg(DiskSpace::roomNeededText()),
                     problem, detail, dataDirectory);
}

QString problemtext::startTextHere(SetupProblem problem, const std::string &detail)
{
    // A full disk is one of the problems dataDirectoryFor looks up, so the start text can name the
    // folder below its own advice.
    return startText(problem, detail, dataDirectoryFor(problem));
}

ProblemTexts::ProblemTexts(QObject *parent) : QObject(parent)
{
    // The methods below return finished strings, which don't change when the language does. The
    // revision is raised before the signal, so whoever reads it in a handler finds a new number
    // and knows to ask for the texts again.
    followLanguage(this, [this] {
        ++m_revision;
        emit revisionChanged();
    });
}

QString ProblemTexts::title(int problem)
{
    // The number goes through caseOf first, so one outside the range gives "Something went wrong"
    // and is never cast to a case that doesn't exist.
    return problemtext::title(caseOf(problem));
}

QString ProblemTexts::advice(int problem, const QString &server)
{
    // An empty server name is allowed and gives the general advice.
    return problemtext::advice(caseOf(problem), server);
}

QString ProblemTexts::alertText(int problem, const QString &detail)
{
    // The detail becomes UTF-8 here and withFacts reads it back as UTF-8, so accented letters
    // survive the round trip.
    return problemtext::alertTextHere(caseOf(problem), detail.toStdString());
}

QString ProblemTexts::startText(int problem, const QString &detail)
{
    // Differs from alertText only for a full disk, where it says that the program opens by itself
    // once there is room.
    return problemtext::startTextHere(caseOf(problem), detail.toStdString());
}

bool ProblemTexts::showsDetail(int problem)
{
    // Asks the same question as withFacts, so a caller can tell beforehand whether a detail would
    // appear in the text. A number out of range gets the answer for unknown.
    return caseOf(problem).showsDetail();
}

} // namespace tolm
