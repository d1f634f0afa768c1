// The add-account form's field checks and the folder tree, as tables.
#include "accounts/account_form.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

using namespace accountform;

// The address is trimmed and split at its last "@". Both sides must be filled, the first without a
// blank, and the domain needs at least two labels of 1 to 63 characters, with no underscore and no
// leading hyphen. A one-letter last label is refused, a Unicode domain accepted.
TEST(AccountForm, EmailAddresses)
{
    const struct {
        QString address;
        bool valid;
    } cases[] = {
        {"  ann@example.com \n", true},
        {"@example.com", false},
        {"ann@", false},
        {"an n@example.com", false},
        {"ann.example.com", false},
        {"", false},
        {"\"a@b\"@example.com", true},  // judged by the last "@"
        {"ann@example.c", false},
        {"ann@example..com", false},
        {"ann@" + QString(64, u'a') + ".com", false},
        {"ann@" + QString(63, u'a') + ".com", true},
        {"ann@ex_ample.com", false},
        {"ann@-example.com", false},
        {"ann@bücher.de", true},
        {"ann@example", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(emailProblem(c.address), c.valid ? std::nullopt : std::optional(FieldProblem::emailInvalid))
            << c.address.toStdString();
}

// The shape is sixteen ASCII letters in either case once spaces are dropped. Fifteen or seventeen
// letters, a digit, an accented letter or hyphens do not fit. Text that does not fit comes back
// unchanged, spaces included, because it may be an ordinary password in which a space counts.
TEST(AccountForm, AppPasswords)
{
    const struct {
        QString text;
        bool looksLike;
        QString normalized;
    } cases[] = {
        {"abcd efgh ijkl mnop", true, "abcdefghijklmnop"},
        {"ABCDefghIJKLmnop", true, "ABCDefghIJKLmnop"},
        {"abcd-efgh-ijkl-mnop", false, "abcd-efgh-ijkl-mnop"},
        {"abcd efgh ijkl mno", false, "abcd efgh ijkl mno"},
        {"abcd efgh ijkl mnopq", false, "abcd efgh ijkl mnopq"},
        {"abcd efgh ijkl mno1", false, "abcd efgh ijkl mno1"},
        {"abcd efgh ijkl mnoé", false, "abcd efgh ijkl mnoé"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(looksLikeAppPassword(c.text), c.looksLike) << c.text.toStdString();
        EXPECT_EQ(normalizedAppPassword(c.text), c.normalized) << c.text.toStdString();
    }
}

// The second argument says whether an app password is expected. passwordProblems() lists what it
// finds, and blocking() then keeps only the problems that must stop the user.
TEST(AccountForm, Passwords)
{
    EXPECT_EQ(passwordProblems("", false), std::vector{FieldProblem::passwordEmpty});
    // An empty field reports just that, without a warning about the shape on top.
    EXPECT_EQ(passwordProblems("", true), std::vector{FieldProblem::passwordEmpty});
    EXPECT_TRUE(passwordProblems("   ", false).empty()) << "a password is never trimmed";
    EXPECT_EQ(passwordProblems("my real password", true), std::vector{FieldProblem::appPasswordShape});
    EXPECT_TRUE(passwordProblems("abcd efgh ijkl mnop", true).empty());
    EXPECT_TRUE(blocking(passwordProblems("my real password", true)).empty()) << "the shape is only a warning";
    // blocking() removes the shape warning from between the other two and leaves their order
    // alone.
    EXPECT_EQ(blocking({FieldProblem::emailInvalid, FieldProblem::appPasswordShape, FieldProblem::hostEmpty}),
              (std::vector{FieldProblem::emailInvalid, FieldProblem::hostEmpty}));
}

// A blank host is told apart from a malformed one. Slashes, inner blanks and a leading dot or
// hyphen are refused, while IP addresses, an IPv6 address in brackets and Unicode names pass. A
// port after the name passes too, so a host without a problem is not necessarily a bare name.
TEST(AccountForm, Hosts)
{
    const struct {
        QString host;
        std::optional<FieldProblem> problem;
    } cases[] = {
        {"   ", FieldProblem::hostEmpty},
        {"-imap.example.com", FieldProblem::hostInvalid},
        {".example.com", FieldProblem::hostInvalid},
        {"imap.example.com/", FieldProblem::hostInvalid},
        {"imap example.com", FieldProblem::hostInvalid},
        {"imaps://imap.example.com", FieldProblem::hostInvalid},
        {"[::1]", std::nullopt},
        {"192.168.1.10", std::nullopt},
        {" imap.example.com ", std::nullopt},
        {"imap.bücher.de", std::nullopt},
        {"imap.example.com:993", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(hostProblem(c.host), c.problem) << c.host.toStdString();
}

// Each text goes through all three checks, because the limits differ: 254 characters for an
// address with at most 64 before the "@", 253 for a host with at most 63 in each label, and 255
// bytes for a user name.
TEST(AccountForm, FieldsAreBoundedByWhatTheProtocolsAccept)
{
    const QString label63(63, u'a');
    // Three labels of 63, one of 61 and three dots: 189 + 61 + 3 = 253, the longest host allowed.
    // The last label has room to spare, so adding one more letter breaks only the total length.
    const QString host253 = label63 + "." + label63 + "." + label63 + "." + QString(61, u'b');
    // The sizes are asserted first, since a miscounted text would leave the rows at the limit
    // testing something else.
    ASSERT_EQ(host253.size(), 253);
    const QString local64(64, u'l');
    // 63 + 1 + 63 + 1 + 57 + 4 = 189, which with 64 letters and the "@" makes exactly 254.
    const QString domain189 = QString(63, u'd') + "." + QString(63, u'e') + "." + QString(57, u'f') + ".com";
    ASSERT_EQ(domain189.size(), 189);
    // A label of 64 characters shows how the checks differ: the host check calls it too long,
    // whereas an address with such a domain is merely invalid, as the table in EmailAddresses has
    // it.
    const struct {
        QString text;
        std::optional<FieldProblem> email;
        std::optional<FieldProblem> host;
        std::optional<FieldProblem> username;
    } cases[] = {
        // 254 characters in all, 64 before the "@": the longest address.
        {local64 + "@" + domain189, std::nullopt, FieldProblem::hostInvalid, std::nullopt},
        {local64 + "x@" + QString(63, u'd') + ".com", FieldProblem::emailTooLong, FieldProblem::hostInvalid,
         std::nullopt},
        {local64 + "@x" + domain189, FieldProblem::emailTooLong, FieldProblem::hostInvalid, std::nullopt},
        // A pasted page: named for its length, not its shape.
        {QString(9980, u'a') + "@example.com", FieldProblem::emailTooLong, FieldProblem::hostInvalid,
         FieldProblem::usernameTooLong},
        {host253, FieldProblem::emailInvalid, std::nullopt, std::nullopt},
        {host253 + "b", FieldProblem::emailInvalid, FieldProblem::hostTooLong, std::nullopt},
        {"imap." + label63 + "a.example.com", FieldProblem::emailInvalid, FieldProblem::hostTooLong, std::nullopt},
        // The ASCII form of a Unicode name counts.
        // (35 letters ü are 70 bytes of UTF-8 but 41 characters of ASCII; 60 are 66.)
        {"imap." + QString(60, u'ü') + ".de", FieldProblem::emailInvalid, FieldProblem::hostTooLong, std::nullopt},
        {"imap." + QString(35, u'ü') + ".de", FieldProblem::emailInvalid, std::nullopt, std::nullopt},
        {QString(255, u'u'), FieldProblem::emailTooLong, FieldProblem::hostTooLong, std::nullopt},
        {QString(256, u'u'), FieldProblem::emailTooLong, FieldProblem::hostTooLong, FieldProblem::usernameTooLong},
        // Bytes, not characters: 128 two-byte letters are 256 bytes.
        {QString(128, u'é'), FieldProblem::emailTooLong, FieldProblem::hostTooLong, FieldProblem::usernameTooLong},
        // Blanks around a user name are not sent.
        {"  " + QString(255, u'u') + "\t", FieldProblem::emailTooLong, FieldProblem::hostTooLong, std::nullopt},
    };
    for (const auto &c : cases) {
        // The trace is cut to 80 characters because one row holds 9992; the size in brackets tells
        // apart rows that begin alike.
        SCOPED_TRACE(c.text.left(80).toStdString() + " (" + std::to_string(c.text.size()) + ")");
        EXPECT_EQ(emailProblem(c.text), c.email);
        EXPECT_EQ(hostProblem(c.text), c.host);
        EXPECT_EQ(usernameProblem(c.text), c.username);
    }
}

// Spaces and tabs around the number are dropped but a line break is not, and one leading plus is
// allowed. Only ASCII digits count, and the result must lie in 1 to 65535. A number too long for
// any integer type gives no port instead of wrapping round to a valid one.
TEST(AccountForm, Ports)
{
    const struct {
        QString text;
        std::optional<std::uint16_t> port;
    } cases[] = {
        {" 993 ", 993}, {"\t993", 993}, {"+993", 993}, {"65535", 65535}, {"1", 1},
        {"0", std::nullopt}, {"-993", std::nullopt}, {"65536", std::nullopt}, {"99a", std::nullopt},
        {"993\n", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt}, {"99999999999999999999", std::nullopt},
        {"٩٩٣", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(port(c.text), c.port) << c.text.toStdString();
}

// Covers "localhost" in any case, ::1 with or without brackets, and the whole 127.x.x.x range. An
// IPv4 address must have four parts up to 255 without a leading zero, so "0127.0.0.1" fails. A
// name that only begins with localhost does not count.
TEST(AccountForm, LoopbackHosts)
{
    const struct {
        QString host;
        bool loopback;
    } cases[] = {
        {"LOCALHOST", true}, {"[::1]", true}, {"::1", true}, {"127.0.0.1", true}, {"127.255.1.2", true},
        {" 127.0.0.1 ", true}, {"127.0.0", false}, {"127.0.0.256", false}, {"0127.0.0.1", false},
        {"127..0.1", false}, {"::2", false}, {"128.0.0.1", false}, {"localhost.example.com", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isLoopback(c.host), c.loopback) << c.host.toStdString();
}

// The address and the user name each serve as a key if they contain an "@". Keys are compared with
// both the label and the user name of every account, trimmed and without regard to case.
TEST(AccountForm, ExistingAccounts)
{
    AccountRecord ann;
    ann.id = 1;
    // The address stands only in the label here, as the user name has no "@". A search through
    // user names alone would miss this account.
    ann.label = "Ann@Example.com";
    ann.username = "ann";
    AccountRecord work;
    work.id = 2;
    work.label = "Work";
    work.username = "bob@work.example";
    const std::vector accounts{ann, work};

    EXPECT_FALSE(existingAccount("Work", "Work", accounts)) << "no key without an @";
    EXPECT_EQ(existingAccount(" ann@example.COM ", "", accounts)->id, 1);
    // The address matches no account, so the hit on account 2 comes from the second key, the user
    // name.
    EXPECT_EQ(existingAccount("new@example.com", "BOB@work.example", accounts)->id, 2);
    EXPECT_FALSE(existingAccount("carl@example.com", "carl", accounts));
}

// Shortens the tables below: the folder is always included, and without a third argument it
// carries no special use.
AccountAdded::Folder folder(std::int64_t id, std::string name, std::optional<std::string> use = std::nullopt)
{
    return AccountAdded::Folder{.id = id, .name = std::move(name), .specialUse = std::move(use), .included = true};
}

// A special use that is recognised wins over the name, with or without its backslash: an INBOX
// marked \Sent is the sent folder. An unknown one is passed over and the name decides, with
// "inbox" accepted in any case.
TEST(Folders, KindsFromSpecialUseThenName)
{
    const struct {
        std::string name;
        std::optional<std::string> use;
        FolderKind kind;
    } cases[] = {
        {"INBOX", std::nullopt, FolderKind::inbox},  {"inbox", std::nullopt, FolderKind::inbox},
        {"INBOX", "\\Sent", FolderKind::sent},       {"Alles", "\\All", FolderKind::allMail},
        {"X", "junk", FolderKind::junk},             {"X", "\\Important", FolderKind::important},
        {"INBOX", "\\Unknown", FolderKind::inbox},   {"Stuff", std::nullopt, FolderKind::other},
    };
    for (const auto &c : cases)
        EXPECT_EQ(folders::kind(folder(1, c.name, c.use)), c.kind) << c.name;
    EXPECT_EQ(folders::displayName(folder(1, "Archive/2020")), "2020");
    // The title is normally the last part of the path. Here no part has any text, so the full name
    // is shown instead of a blank row.
    EXPECT_EQ(folders::displayName(folder(1, "//")), "//");
    EXPECT_EQ(folders::displayName(folder(1, "")), "");
}

// Flattens the outline into tuples that can be compared at once: the full path, the depth, and the
// title as shown.
std::vector<std::tuple<std::string, int, QString>> rowsOf(const std::vector<AccountAdded::Folder> &list)
{
    std::vector<std::tuple<std::string, int, QString>> rows;
    for (const auto &row : folders::outline(list))
        rows.emplace_back(row.folder.name, row.depth, row.title);
    return rows;
}

// The kinds come as inbox, sent, archive, other, trash. "Archive/2020" has no special use of its
// own and would sort among the others, but stays directly below its parent, one level deeper.
TEST(Folders, OutlineOrdersByKindThenNameWithChildrenBelowTheirParent)
{
    const std::vector list{folder(1, "INBOX"), folder(2, "Archive", "\\Archive"), folder(3, "Archive/2020"),
                           folder(4, "Trash", "\\Trash"), folder(5, "Sent Items", "\\Sent"), folder(6, "Work")};
    using Row = std::tuple<std::string, int, QString>;
    EXPECT_EQ(rowsOf(list), (std::vector<Row>{{"INBOX", 0, "INBOX"}, {"Sent Items", 0, "Sent Items"},
                                              {"Archive", 0, "Archive"}, {"Archive/2020", 1, "2020"},
                                              {"Work", 0, "Work"}, {"Trash", 0, "Trash"}}));
    // sortedForDisplay() must agree with outline(): the ids 1, 5, 2, 3, 6, 4 are the same rows in
    // the same order.
    std::vector<std::int64_t> ids;
    for (const auto &f : folders::sortedForDisplay(list))
        ids.push_back(f.id);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 5, 2, 3, 6, 4}));
}

// Depth counts the ancestors that are really in the list, not the slashes: "A/B/C" with only "A"
// present sits at depth 1 and is titled "B/C". In the last case "e" plus the combining accent
// composes to a single letter whose code lies beyond "z", so that folder comes after "zoo" and not
// beside "Ete".
TEST(Folders, AMissingLevelIsSkippedAndTitlesKeepTheRestOfThePath)
{
    using Row = std::tuple<std::string, int, QString>;
    EXPECT_EQ(rowsOf({folder(1, "A/B")}), (std::vector<Row>{{"A/B", 0, "A/B"}}));
    EXPECT_EQ(rowsOf({folder(1, "A/B/C"), folder(2, "A")}), (std::vector<Row>{{"A", 0, "A"}, {"A/B/C", 1, "B/C"}}));
    EXPECT_EQ(rowsOf({folder(1, "A/B/C"), folder(2, "A/B"), folder(3, "A")}),
              (std::vector<Row>{{"A", 0, "A"}, {"A/B", 1, "B"}, {"A/B/C", 2, "C"}}));
    // Another separator stays one top-level row; equal names keep input order.
    EXPECT_EQ(rowsOf({folder(1, "b.c"), folder(2, "B"), folder(3, "b")}),
              (std::vector<Row>{{"B", 0, "B"}, {"b", 0, "b"}, {"b.c", 0, "b.c"}}));
    // Letters are compared after lower-casing and composing, not by a collation.
    EXPECT_EQ(rowsOf({folder(1, "e\u0301te"), folder(2, "zoo"), folder(3, "Ete")}),
              (std::vector<Row>{{"Ete", 0, "Ete"}, {"zoo", 0, "zoo"}, {"e\u0301te", 0, "e\u0301te"}}));
}

TEST(Folders, SharedIdsNeitherLoopNorLoseRows)
{
    // Two folders with one id: still a finite outline.
    const auto rows = folders::outline({folder(1, "A"), folder(1, "A/B"), folder(2, "A/B/C")});
    // Three folders go in, so each must have a row. Up to twice that many is accepted, as the
    // doubled id may show a subtree again. Here parent and child share id 1, which would send a
    // walk by id alone round in circles.
    EXPECT_GE(rows.size(), 3u);
    EXPECT_LE(rows.size(), 6u);
}

} // namespace
} // namespace tolm
