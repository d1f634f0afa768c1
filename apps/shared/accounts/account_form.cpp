// AccountForm: the field checks and the folder outline.
#include "accounts/account_form.h"

#include "accounts/provider_detector.h"
#include "services/field_limits.h"

#include <algorithm>
#include <map>
#include <set>

namespace tolm {

namespace {

// Covers the tab and the Unicode space separators, such as the no-break space, but not line
// breaks, which QChar::isSpace() would also accept.
bool isBlankOrTab(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// Blanks and tabs off both ends; line breaks stay.
QString trimBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlankOrTab(text[start]))
        ++start;
    while (end > start && isBlankOrTab(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// Unlike trimBlanks(), removes white space inside the text too, line breaks included.
QString withoutWhiteSpace(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace())
            out += c;
    }
    return out;
}

// A signed decimal integer: an optional "+" or "-", then ASCII digits only.
std::optional<std::int64_t> decimal(const QString &text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Empty text or a sign alone is not a number.
    if (i == text.size())
        return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        // Checked after each digit, so the value is at most 1,000,000 before the next
        // multiplication by ten and cannot overflow however long the text is. Leading zeros are
        // harmless: "00025" gives 25.
        if (value > 1'000'000)
            return std::nullopt;  // far beyond any range asked for here
    }
    return negative ? -value : value;
}

} // namespace

// Checks go from the whole address to its parts, and the first problem found is the one returned.
// Lengths are counted in octets, so a non-ASCII letter may count more than once.
std::optional<FieldProblem> accountform::emailProblem(const QString &address)
{
    const QString text = address.trimmed();
    // Judged first, so a pasted page of text is named for what it is and
    // never reaches the provider lookup.
    if (FieldLimits::octets(text) > FieldLimits::address)
        return FieldProblem::emailTooLong;
    // The last "@" divides the address, so an earlier one stays in the local part. The test below
    // catches both no "@" (-1) and nothing before it (0).
    const qsizetype at = text.lastIndexOf(u'@');
    if (at <= 0)
        return FieldProblem::emailInvalid;
    const QString local = text.left(at);
    if (FieldLimits::octets(local) > FieldLimits::addressLocalPart)
        return FieldProblem::emailTooLong;
    if (std::any_of(local.begin(), local.end(), [](QChar c) { return c.isSpace(); }))
        return FieldProblem::emailInvalid;
    if (!providers::domainOf(text))
        return FieldProblem::emailInvalid;
    return std::nullopt;
}

// White space is ignored wherever it stands: "abcd efgh ijkl mnop" has 19 characters but 16
// letters, and passes. A digit or a non-ASCII letter fails.
bool accountform::looksLikeAppPassword(const QString &text)
{
    const QString letters = withoutWhiteSpace(text);
    return letters.size() == 16 && std::all_of(letters.begin(), letters.end(), [](QChar c) {
               return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
           });
}

// Any other text comes back untouched, because spaces may be a real part of an ordinary password.
QString accountform::normalizedAppPassword(const QString &text)
{
    return looksLikeAppPassword(text) ? withoutWhiteSpace(text) : text;
}

// The shape is judged only for Gmail. A password of spaces alone is not empty, so for other
// providers it passes.
std::vector<FieldProblem> accountform::passwordProblems(const QString &password, bool gmail)
{
    if (password.isEmpty())
        return {FieldProblem::passwordEmpty};
    if (gmail && !looksLikeAppPassword(password))
        return {FieldProblem::appPasswordShape};
    return {};
}

// Checks the characters a host may hold, not whether the name is well formed or exists. Emptiness
// comes first, so a blank field is not called invalid.
std::optional<FieldProblem> accountform::hostProblem(const QString &host)
{
    const QString text = host.trimmed();
    if (text.isEmpty())
        return FieldProblem::hostEmpty;
    if (text.startsWith(u'.') || text.startsWith(u'-'))
        return FieldProblem::hostInvalid;
    // Goes by whole code points, so a letter outside the basic plane is judged as one character
    // and not as two surrogates. Colons and square brackets are let through for IPv6 addresses.
    for (const char32_t c : text.toUcs4()) {
        const bool alphanumeric = QChar::isLetter(c) || QChar::isMark(c) || QChar::isNumber(c);
        const bool punctuation = c == U'.' || c == U'-' || c == U':' || c == U'[' || c == U']';
        if (!alphanumeric && !punctuation)
            return FieldProblem::hostInvalid;
    }
    if (!FieldLimits::hostFits(text))
        return FieldProblem::hostTooLong;
    return std::nullopt;
}

// An empty name is no problem here. Only blanks and tabs are trimmed first, so a line break at
// either end counts towards the length.
std::optional<FieldProblem> accountform::usernameProblem(const QString &username)
{
    if (FieldLimits::octets(trimBlanks(username)) > FieldLimits::userName)
        return FieldProblem::usernameTooLong;
    return std::nullopt;
}

// Accepts 1 to 65535: " 993 " gives 993, while "0", "65536" and "99a" give nothing. The range
// check must come before the cast, which would otherwise wrap 65536 to 0.
std::optional<std::uint16_t> accountform::port(const QString &text)
{
    const auto value = decimal(trimBlanks(text));
    if (!value || *value < 1 || *value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

bool accountform::isLoopback(const QString &host)
{
    QString text = host.trimmed().toLower();
    if (text.startsWith(u'[') && text.endsWith(u']') && text.size() >= 2)
        text = text.mid(1, text.size() - 2);
    if (text == QStringLiteral("localhost") || text == QStringLiteral("::1"))
        return true;
    const QStringList parts = text.split(u'.', Qt::KeepEmptyParts);
    if (parts.size() != 4 || parts[0] != QStringLiteral("127"))
        return false;
    return std::all_of(parts.begin(), parts.end(), [](const QString &part) {
        // Refused before decimal(), which would read "-0" as 0 and let it through the range check.
        if (part.isEmpty() || part.startsWith(u'-'))
            return false;
        const auto value = decimal(part);
        return value && *value >= 0 && *value <= 255;
    });
}

// Compares without regard to case and returns the first match in the order of the list.
std::optional<AccountRecord> accountform::existingAccount(const QString &address, const QString &username,
                                                          const std::vector<AccountRecord> &accounts)
{
    std::set<QString> keys;
    for (const QString &typed : {address, username}) {
        const QString key = typed.trimmed().toLower();
        // Only text with an "@" counts as a key. A bare user name such as "anna" may belong to
        // different people on different servers and would match the wrong account.
        if (key.contains(u'@'))
            keys.insert(key);
    }
    if (keys.empty())
        return std::nullopt;
    for (const AccountRecord &account : accounts) {
        if (keys.contains(QString::fromStdString(account.label).toLower()) ||
            keys.contains(QString::fromStdString(account.username).toLower()))
            return account;
    }
    return std::nullopt;
}

// A password of unusual shape is a warning only; every other problem is kept, in its order.
std::vector<FieldProblem> accountform::blocking(const std::vector<FieldProblem> &problems)
{
    std::vector<FieldProblem> kept;
    std::copy_if(problems.begin(), problems.end(), std::back_inserter(kept),
                 [](FieldProblem problem) { return problem != FieldProblem::appPasswordShape; });
    return kept;
}

// --- Folders -------------------------------------------------------------------

FolderKind folders::kind(const QString &name, const std::optional<QString> &specialUse)
{
    // The special use decides before the name does. It is matched in any case and without its
    // leading backslash, so "\Sent" finds "sent". A use that is not in the table falls through to
    // the name.
    if (specialUse) {
        QString use = specialUse->toLower();
        if (use.startsWith(u'\\'))
            use.remove(0, 1);
        static const std::map<QString, FolderKind> uses = {
            {"all", FolderKind::allMail},     {"sent", FolderKind::sent},       {"drafts", FolderKind::drafts},
            {"trash", FolderKind::trash},     {"junk", FolderKind::junk},       {"archive", FolderKind::archive},
            {"flagged", FolderKind::flagged}, {"important", FolderKind::important},
        };
        if (const auto found = uses.find(use); found != uses.end())
            return found->second;
    }
    // Only the whole name counts, in any case: "Inbox" is the inbox, "INBOX/Work" is not.
    return name.toUpper() == QStringLiteral("INBOX") ? FolderKind::inbox : FolderKind::other;
}

FolderKind folders::kind(const AccountAdded::Folder &folder)
{
    return kind(QString::fromStdString(folder.name),
                folder.specialUse ? std::optional(QString::fromStdString(*folder.specialUse)) : std::nullopt);
}

// Empty pieces are skipped, so "Work/Clients/" shows as "Clients". A name made only of slashes has
// no pieces and is shown whole.
QString folders::displayName(const AccountAdded::Folder &folder)
{
    const QString name = QString::fromStdString(folder.name);
    const QStringList pieces = name.split(u'/', Qt::SkipEmptyParts);
    return pieces.isEmpty() ? name : pieces.last();
}

namespace {

// The order among siblings: the inbox first, trash and junk after the ordinary folders. Kinds that
// share a rank are then ordered by name.
int rank(FolderKind kind)
{
    switch (kind) {
    case FolderKind::inbox: return 0;
    case FolderKind::allMail: return 1;
    case FolderKind::sent: return 2;
    case FolderKind::drafts: return 3;
    case FolderKind::archive: return 4;
    case FolderKind::flagged:
    case FolderKind::important: return 5;
    case FolderKind::other: return 6;
    case FolderKind::trash: return 7;
    case FolderKind::junk: return 8;
    }
    return 6;
}

// Lower-cased and canonically composed, compared by Unicode scalar values.
std::u32string sortKey(const AccountAdded::Folder &folder)
{
    // Composing makes "é" typed as one character or as a letter plus an accent sort alike. Whole
    // code points are compared, so the order does not depend on the locale.
    const QList<uint> scalars =
        QString::fromStdString(folder.name).toLower().normalized(QString::NormalizationForm_C).toUcs4();
    return std::u32string(scalars.begin(), scalars.end());
}

// Stable, so folders with equal keys, such as names that differ only in case, keep the order they
// came in.
void sortSiblings(std::vector<const AccountAdded::Folder *> &siblings)
{
    std::stable_sort(siblings.begin(), siblings.end(), [](const auto *a, const auto *b) {
        const int rankA = rank(folders::kind(*a));
        const int rankB = rank(folders::kind(*b));
        if (rankA != rankB)
            return rankA < rankB;
        return sortKey(*a) < sortKey(*b);
    });
}

} // namespace

// Builds the tree from the names alone: finds each folder's parent, groups the children by parent
// id, then walks down from the top and adds each parent's row before those of its children. The
// maps hold pointers into the list, which must not change meanwhile.
std::vector<FolderOutlineRow> folders::outline(const std::vector<AccountAdded::Folder> &list)
{
    std::map<std::int64_t, QStringList> pieces;
    std::map<QString, const AccountAdded::Folder *> byName;
    for (const auto &folder : list) {
        const QString name = QString::fromStdString(folder.name);
        // Empty parts are kept so that joining the first pieces again gives exactly the prefix of
        // the name that byName is searched for.
        pieces.try_emplace(folder.id, name.split(u'/', Qt::KeepEmptyParts));
        byName.try_emplace(name, &folder);
    }
    const auto parentOf = [&](const AccountAdded::Folder &folder) -> const AccountAdded::Folder * {
        const QStringList &path = pieces.at(folder.id);
        // Tries the longest prefix first, so the nearest listed ancestor wins. For "A/B/C" it
        // looks for "A/B", then "A"; with neither listed the folder goes to the top.
        for (qsizetype k = path.size() - 1; k >= 1; --k) {
            const auto found = byName.find(path.mid(0, k).join(u'/'));
            if (found != byName.end() && found->second->id != folder.id)
                return found->second;
        }
        return nullptr;
    };

    std::vector<const AccountAdded::Folder *> top;
    std::map<std::int64_t, std::vector<const AccountAdded::Folder *>> children;
    for (const auto &folder : list) {
        if (const auto *parent = parentOf(folder))
            children[parent->id].push_back(&folder);
        else
            top.push_back(&folder);
    }

    std::vector<FolderOutlineRow> rows;
    std::set<std::int64_t> ancestors;  // guards against ids shared by two folders
    const auto addRow = [&](auto &self, const AccountAdded::Folder &folder, int depth, qsizetype parentPieces) -> void {
        const QStringList &path = pieces.at(folder.id);
        // The title is what follows the parent's name. When "A/B/C" sits directly under "A",
        // parentPieces is 1 and the title is "B/C", so the unlisted level still shows. A top row
        // keeps its full name.
        const QString title = depth == 0 ? QString::fromStdString(folder.name) : path.mid(parentPieces).join(u'/');
        rows.push_back(FolderOutlineRow{folder, depth, title});
        // The id is already open further up this branch: the row stays, but going down again could
        // recurse without end.
        if (!ancestors.insert(folder.id).second)
            return;
        if (auto found = children.find(folder.id); found != children.end()) {
            auto siblings = found->second;
            sortSiblings(siblings);
            for (const auto *child : siblings)
                self(self, *child, depth + 1, path.size());
        }
        // Taken out on the way back, so the set holds only the branch being walked and not every
        // folder seen.
        ancestors.erase(folder.id);
    };
    sortSiblings(top);
    for (const auto *folder : top)
        addRow(addRow, *folder, 0, 0);
    return rows;
}

// The outline flattened: siblings are sorted within their parent, not across the whole list, so a
// child follows its parent whatever its own rank.
std::vector<AccountAdded::Folder> folders::sortedForDisplay(const std::vector<AccountAdded::Folder> &list)
{
    std::vector<AccountAdded::Folder> sorted;
    for (const auto &row : outline(list))
        sorted.push_back(row.folder);
    return sorted;
}

} // namespace tolm
