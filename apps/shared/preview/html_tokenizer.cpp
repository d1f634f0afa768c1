// The tokenizer of the HTML standard, state by state.
#include "preview/html_tokenizer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace tolm {

namespace {

// Splits HTML text into tokens (text runs, start and end tags, comments, doctypes) with a state
// machine that has an answer for malformed input too. next() calls step() until a token waits in
// ready_ or the input has ended; step() looks at the character at pos_ and moves the machine on.
// Text gathers in text_ and goes out before the next tag, comment or doctype, while tag_ and
// attribute_ hold the markup being built. emitTag() also chooses the state that follows, since the
// content of elements such as script or title is read by other rules.
struct NamedReference {
    const char *name;
    char32_t first;
    char32_t second;
};

// findReference() searches this table by halves, so its entries must stand in strcmp order of
// their names. A name that is written with ';' carries it in the table.
constexpr NamedReference namedReferences[] = {
#include "preview/html_entities_table.inc"
};

// The longest name in the table, ';' included.
constexpr std::size_t longestReference = 32;

// Gives the entry whose name is exactly this one, or null. The ';' counts as part of the name:
// "amp;" and "amp" are two different searches.
const NamedReference *findReference(const char *name)
{
    const auto *end = std::end(namedReferences);
    const auto *found = std::lower_bound(std::begin(namedReferences), end, name,
                                         [](const NamedReference &r, const char *n) { return std::strcmp(r.name, n) < 0; });
    // lower_bound gives the first entry that is not less than the name, which may be a mere
    // neighbour, so the names are compared once more.
    return found != end && std::strcmp(found->name, name) == 0 ? found : nullptr;
}

constexpr char16_t endOfInput = 0xFFFF; // a noncharacter: never a real input (see at())
constexpr char16_t replacement = 0xFFFD;

bool isAsciiAlpha(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool isAsciiAlphanumeric(char16_t c)
{
    return isAsciiAlpha(c) || isAsciiDigit(c);
}

bool isHexDigit(char16_t c)
{
    return isAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Only A to Z change, by the fixed distance of 32 to their small letters. Other letters, such as
// É, keep their case, as HTML tag and attribute names require.
char16_t asciiLower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// Tab, line feed, form feed and space (carriage returns are gone by now).
bool isTagSpace(char16_t c)
{
    return c == u'\t' || c == u'\n' || c == u'\f' || c == u' ';
}

void appendCodePoint(QString &out, char32_t codePoint)
{
    // QString holds UTF-16, so a code point past 0xFFFF takes two units: U+1F600 becomes 0xD83D
    // and 0xDE00.
    if (codePoint > 0xFFFF) {
        out += QChar(QChar::highSurrogate(codePoint));
        out += QChar(QChar::lowSurrogate(codePoint));
    } else {
        out += QChar(char16_t(codePoint));
    }
}

// What a numeric reference stands for: the standard's replacements for
// nothing, surrogates, values past Unicode and the windows-1252 range.
char32_t numericValue(char32_t value)
{
    // The cap of 0x110000 that characterReference() puts on long numbers falls in here too, so
    // "&#99999999;" gives U+FFFD just as "&#0;" does.
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return replacement;
    static constexpr std::array<char16_t, 32> windows1252{
        0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    // "&#150;" is 0x96, so entry 22 applies and gives 0x2013, the en dash. Codes with no
    // windows-1252 character, such as 0x81, stand in the table as themselves.
    if (value >= 0x80 && value <= 0x9F)
        return windows1252[value - 0x80];
    return value;
}

// The input with every CR LF pair and every lone CR read as LF, as the
// standard's input stream does before tokenizing.
QString normalizedLineEnds(QStringView input)
{
    if (!input.contains(u'\r'))
        return input.toString();
    QString out;
    out.reserve(input.size());
    for (qsizetype i = 0; i < input.size(); ++i) {
        if (input[i] != u'\r') {
            out += input[i];
            continue;
        }
        out += u'\n';
        // The LF of a pair is skipped because its CR has already given one: "a\r\r\nb" becomes
        // "a\n\nb", one line end for the lone CR and one for the pair.
        if (i + 1 < input.size() && input[i + 1] == u'\n')
            ++i;
    }
    return out;
}

} // namespace

// Where the machine stands between two steps. Doctype covers in one state what the standard
// spreads over many, since just the end of a doctype matters here, and there are no states for
// character references because characterReference() reads each one in a single call.
enum class HtmlTokenizer::State : unsigned char {
    Data,
    Rcdata,
    Rawtext,
    ScriptData,
    Plaintext,
    TagOpen,
    EndTagOpen,
    TagName,
    RcdataLessThan,
    RcdataEndTagOpen,
    RcdataEndTagName,
    RawtextLessThan,
    RawtextEndTagOpen,
    RawtextEndTagName,
    ScriptDataLessThan,
    ScriptDataEndTagOpen,
    ScriptDataEndTagName,
    ScriptDataEscapeStart,
    ScriptDataEscapeStartDash,
    ScriptDataEscaped,
    ScriptDataEscapedDash,
    ScriptDataEscapedDashDash,
    ScriptDataEscapedLessThan,
    ScriptDataEscapedEndTagOpen,
    ScriptDataEscapedEndTagName,
    ScriptDataDoubleEscapeStart,
    ScriptDataDoubleEscaped,
    ScriptDataDoubleEscapedDash,
    ScriptDataDoubleEscapedDashDash,
    ScriptDataDoubleEscapedLessThan,
    ScriptDataDoubleEscapeEnd,
    BeforeAttributeName,
    AttributeName,
    AfterAttributeName,
    BeforeAttributeValue,
    AttributeValueDoubleQuoted,
    AttributeValueSingleQuoted,
    AttributeValueUnquoted,
    AfterAttributeValueQuoted,
    SelfClosingStartTag,
    BogusComment,
    MarkupDeclarationOpen,
    CommentStart,
    CommentStartDash,
    Comment,
    CommentLessThan,
    CommentLessThanBang,
    CommentLessThanBangDash,
    CommentLessThanBangDashDash,
    CommentEndDash,
    CommentEnd,
    CommentEndBang,
    Doctype,
};

// The input is copied while its line ends are normalized, so the caller's view need not outlive
// the constructor, and pos_ counts in the normalized copy, not in the original text.
HtmlTokenizer::HtmlTokenizer(QStringView input)
    : input_(normalizedLineEnds(input))
    , state_(State::Data)
{
}

HtmlToken HtmlTokenizer::next()
{
    // A step may queue no token, one, or two (the text before a tag, then the tag), hence the loop
    // and the queue. Once the input has ended and the queue is drained, each further call returns
    // a default-constructed token.
    while (ready_.empty() && !ended_)
        step();
    if (ready_.empty())
        return {};
    HtmlToken token = std::move(ready_.front());
    ready_.pop_front();
    return token;
}

// Offsets past the end are allowed and give endOfInput, so callers can look ahead without a bounds
// check. That value is no letter, digit, space or delimiter, so loops that scan for those stop
// there.
char16_t HtmlTokenizer::at(std::size_t offset) const
{
    // A U+FFFF in the input is a noncharacter, read as the replacement
    // character so that it never passes for the end.
    if (offset >= static_cast<std::size_t>(input_.size()))
        return endOfInput;
    const char16_t c = input_[static_cast<qsizetype>(offset)].unicode();
    return c == endOfInput ? replacement : c;
}

// Compares at pos_ without moving it; the caller skips the matched text itself. Too little input
// left counts as no match.
bool HtmlTokenizer::lookingAt(QLatin1StringView text, bool ignoreCase) const
{
    if (pos_ + static_cast<std::size_t>(text.size()) > static_cast<std::size_t>(input_.size()))
        return false;
    const QStringView here = QStringView(input_).mid(static_cast<qsizetype>(pos_), text.size());
    return here.compare(text, ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
}

void HtmlTokenizer::flushText()
{
    // Empty text makes no token, so consecutive tags have nothing between them and a Text token
    // always holds at least one character.
    if (text_.isEmpty())
        return;
    HtmlToken token;
    token.kind = HtmlToken::Kind::Text;
    token.text = std::move(text_);
    // A moved-from string has no promised content, so it is cleared before more text gathers in
    // it.
    text_.clear();
    ready_.push_back(std::move(token));
}

// Called when the first letter of the name has been seen but not consumed; the name states read it
// again and append it. The set of seen attribute names starts afresh, since duplicates are judged
// within one tag.
void HtmlTokenizer::newTag(HtmlToken::Kind kind)
{
    tag_ = HtmlToken{};
    tag_.kind = kind;
    attributeOpen_ = false;
    attributeNames_.clear();
}

void HtmlTokenizer::newAttribute()
{
    // The previous attribute is stored only now, or in emitTag(), because its value may still
    // follow after spaces, as in "a = b"; the end of a name does not yet complete it.
    closeAttribute();
    attribute_ = HtmlAttribute{};
    attributeOpen_ = true;
    attributeDropped_ = false;
}

void HtmlTokenizer::closeAttribute()
{
    // With no attribute open this does nothing, so newAttribute() and emitTag() can call it
    // without asking. Clearing the flag keeps an attribute from being stored twice.
    if (!attributeOpen_)
        return;
    attributeOpen_ = false;
    // End tags carry no attributes; a repeated name is dropped, the first
    // one stands.
    if (!attributeDropped_ && tag_.kind == HtmlToken::Kind::StartTag)
        tag_.attributes.push_back(std::move(attribute_));
}

// Called when an attribute's name is complete: a name already seen drops
// this attribute (its value is read all the same).
static bool seenBefore(QSet<QString> &names, const QString &name)
{
    // Names arrive here in lower case, so in <a href=x HREF=y> the second one counts as a repeat
    // and x stands.
    if (names.contains(name))
        return true;
    names.insert(name);
    return false;
}

void HtmlTokenizer::emitTag()
{
    // The order matters: the last attribute has to be in tag_ before the tag is moved to the
    // queue, and the text read so far has to be queued ahead of the tag.
    closeAttribute();
    flushText();
    if (tag_.kind == HtmlToken::Kind::StartTag) {
        // Kept for appropriateEndTag(), which decides whether a later "</name" closes the raw
        // content of this element.
        lastStartTag_ = tag_.text;
        const QString &name = tag_.text;
        // The name alone decides, whatever selfClosing says: <title/> also turns to Rcdata, and
        // what follows is text until </title>.
        if (name == u"title" || name == u"textarea")
            state_ = State::Rcdata;
        else if (name == u"style" || name == u"xmp" || name == u"iframe" || name == u"noembed" || name == u"noframes")
            state_ = State::Rawtext;
        else if (name == u"script")
            state_ = State::ScriptData;
        else if (name == u"plaintext")
            state_ = State::Plaintext;
        else
            state_ = State::Data;
    } else {
        state_ = State::Data;
    }
    ready_.push_back(std::move(tag_));
    tag_ = HtmlToken{};
}

// Just the kind is recorded; the content of comments and doctypes is passed over and not kept.
// Returning to Data is right for every caller, since the states that call this are reached from
// Data and not from raw text.
void HtmlTokenizer::endMarkup(HtmlToken::Kind kind)
{
    flushText();
    HtmlToken token;
    token.kind = kind;
    ready_.push_back(std::move(token));
    state_ = State::Data;
}

void HtmlTokenizer::finish()
{
    // Text still pending is queued before ended_ is set, so next() hands it out as the last token.
    flushText();
    ended_ = true;
}

bool HtmlTokenizer::appropriateEndTag() const
{
    // In <title>a</b></title> the "</b>" does not match "title" and stays text. Both names were
    // put in lower case as they were read, so </TITLE> closes <title>.
    return !lastStartTag_.isEmpty() && tag_.text == lastStartTag_;
}

// Reads the reference behind a '&' and appends the characters it stands for to out. When there is
// none, just the '&' is appended and pos_ stays, so the characters after it are read again as
// ordinary input.
void HtmlTokenizer::characterReference(QString &out, bool inAttribute)
{
    // pos_ is just past the '&'.
    const char16_t first = at(pos_);
    if (first == u'#') {
        std::size_t i = pos_ + 1;
        const bool hex = at(i) == u'x' || at(i) == u'X';
        if (hex)
            ++i;
        const std::size_t digitsStart = i;
        char32_t value = 0;
        // "&#x4B;" runs 4, then 4 * 16 + 11 = 75, which is 'K'. The cap inside the loop also keeps
        // the product within 32 bits however many digits follow.
        while (hex ? isHexDigit(at(i)) : isAsciiDigit(at(i))) {
            const char16_t c = at(i);
            const char32_t digit = isAsciiDigit(c) ? c - u'0' : asciiLower(c) - u'a' + 10;
            // Past Unicode the value only needs to stay past it.
            value = std::min<char32_t>(value * (hex ? 16 : 10) + digit, 0x110000);
            ++i;
        }
        // "&#;" and "&#x" have no digits: the '&' is text, and '#' and the rest are read again.
        if (i == digitsStart) {
            out += u'&';
            return;
        }
        // The ';' is optional after a number: "&#65 " gives 'A' and leaves the space.
        if (at(i) == u';')
            ++i;
        appendCodePoint(out, numericValue(value));
        pos_ = i;
        return;
    }
    if (!isAsciiAlphanumeric(first)) {
        out += u'&';
        return;
    }
    // The letters and digits that follow, as far as a name could reach.
    std::string run;
    std::size_t i = pos_;
    // Only ASCII letters and digits enter the run, so the cast to char loses nothing. The limit
    // bounds both the scan and the searches below on a long word after a '&'.
    while (run.size() < longestReference && isAsciiAlphanumeric(at(i)))
        run += static_cast<char>(at(i++));
    const bool semicolon = at(i) == u';';
    const NamedReference *found = nullptr;
    std::size_t matched = 0;
    // The form with ';' is tried first, on the whole run, and the ';' then counts as consumed,
    // hence the + 1.
    if (semicolon) {
        found = findReference((run + ';').c_str());
        matched = run.size() + 1;
    }
    // The longest name without ';' (the legacy forms such as "&amp" or "&copy").
    for (std::size_t length = run.size(); found == nullptr && length > 0; --length) {
        // For "&notit;" there is no name "notit;", so the run is shortened until "not" matches:
        // the result is '¬', and "it;" is read on as text.
        found = findReference(run.substr(0, length).c_str());
        matched = length;
    }
    if (found == nullptr) {
        out += u'&';
        return;
    }
    const bool endsWithSemicolon = found->name[std::strlen(found->name) - 1] == ';';
    const char16_t after = at(pos_ + matched);
    // In an attribute "&copy" before a space or the closing quote still becomes '©'; just a
    // following '=' or letter or digit marks it as part of an address. A name that ends in ';' is
    // replaced in either place.
    if (inAttribute && !endsWithSemicolon && (after == u'=' || isAsciiAlphanumeric(after))) {
        // "&copy=2" in an address stays as written.
        out += u'&';
        return;
    }
    appendCodePoint(out, found->first);
    // Some names stand for two code points; 0 means there is no second one.
    if (found->second != 0)
        appendCodePoint(out, found->second);
    pos_ += matched;
}

// One character in an end tag's name after raw text: true when it was taken
// as part of a tag, false when "</" and the letters so far are text after all
// and the character is to be read again in `textState`.
bool HtmlTokenizer::endTagNameStep(char16_t c, State textState)
{
    // A space, '/' or '>' ends the name, but it makes a tag only if the name is that of the
    // element being read. Otherwise control falls through to the text branch below.
    if (isTagSpace(c) && appropriateEndTag()) {
        state_ = State::BeforeAttributeName;
        return true;
    }
    if (c == u'/' && appropriateEndTag()) {
        state_ = State::SelfClosingStartTag;
        return true;
    }
    if (c == u'>' && appropriateEndTag()) {
        emitTag();
        return true;
    }
    if (isAsciiAlpha(c)) {
        // The name is kept twice: in lower case for the comparison, and in temporary_ as written,
        // so that it can be given back unchanged as text.
        tag_.text += QChar(asciiLower(c));
        temporary_ += QChar(c);
        return true;
    }
    // The end of the input lands here as well, so a title cut off after "</tit" keeps those
    // letters as text. The abandoned tag_ needs no cleaning, since newTag() resets it.
    text_ += u"</";
    text_ += temporary_;
    state_ = textState;
    return false;
}

void HtmlTokenizer::step()
{
    // At the end c is endOfInput and would pass for an ordinary character in a final else. A state
    // that consumes characters there therefore has to test end first; the others hand over,
    // without consuming, to a state that does.
    const char16_t c = at(pos_);
    const bool end = pos_ >= static_cast<std::size_t>(input_.size());
    // Each case either consumes c (++pos_) or leaves it to be read again in
    // the state it switches to.
    switch (state_) {
    case State::Data: {
        if (end) {
            finish();
            return;
        }
        if (c == u'<') {
            ++pos_;
            state_ = State::TagOpen;
        } else if (c == u'&') {
            // characterReference() expects pos_ behind the '&'.
            ++pos_;
            characterReference(text_, false);
        } else if (c == 0) {
            // The tree builder drops NUL characters in a body.
            ++pos_;
        } else {
            // A run of plain characters at once.
            std::size_t stop = pos_;
            while (stop < static_cast<std::size_t>(input_.size())) {
                const char16_t d = input_[static_cast<qsizetype>(stop)].unicode();
                // This reads input_ directly and not through at(), so a raw U+FFFF has to stop the
                // run to get replaced.
                if (d == u'<' || d == u'&' || d == 0 || d == endOfInput)
                    break;
                ++stop;
            }
            // An empty run means that the first character is U+FFFF, as '<', '&' and NUL were
            // handled above. Without this branch pos_ would not move and the machine would hang.
            if (stop == pos_) {
                text_ += QChar(replacement);
                ++pos_;
            } else {
                text_ += QStringView(input_).mid(static_cast<qsizetype>(pos_), static_cast<qsizetype>(stop - pos_));
                pos_ = stop;
            }
        }
        return;
    }
    case State::Rcdata:
    case State::Rawtext:
    case State::ScriptData:
    case State::Plaintext: {
        if (end) {
            finish();
            return;
        }
        ++pos_;
        // In Plaintext not even '<' is special, so that state lasts to the end of the input.
        if (c == u'<' && state_ != State::Plaintext) {
            state_ = state_ == State::Rcdata    ? State::RcdataLessThan
                     : state_ == State::Rawtext ? State::RawtextLessThan
                                                : State::ScriptDataLessThan;
        } else if (c == u'&' && state_ == State::Rcdata) {
            // References are decoded in a title or textarea but stay as written in style and
            // script, where '&' is an ordinary character.
            characterReference(text_, false);
        } else {
            text_ += QChar(c == 0 ? replacement : c);
        }
        return;
    }
    case State::TagOpen:
        if (c == u'!') {
            ++pos_;
            state_ = State::MarkupDeclarationOpen;
        } else if (c == u'/') {
            ++pos_;
            state_ = State::EndTagOpen;
        } else if (isAsciiAlpha(c)) {
            newTag(HtmlToken::Kind::StartTag);
            state_ = State::TagName;
        } else if (c == u'?') {
            state_ = State::BogusComment;
        } else {
            // A '<' before anything else is text, as in "a < b"; the character after it is read
            // again in Data.
            text_ += u'<';
            state_ = State::Data;
        }
        return;
    case State::EndTagOpen:
        if (isAsciiAlpha(c)) {
            newTag(HtmlToken::Kind::EndTag);
            state_ = State::TagName;
        } else if (c == u'>') {
            // "</>" disappears: it gives neither text nor a token.
            ++pos_;
            state_ = State::Data;
        } else if (end) {
            text_ += u"</";
            state_ = State::Data;
        } else {
            // Something like "</ b>" becomes a comment up to its '>'.
            state_ = State::BogusComment;
        }
        return;
    case State::TagName:
        if (end) {
            // A tag cut off by the end of the input is no tag.
            state_ = State::Data;
            return;
        }
        ++pos_;
        if (isTagSpace(c))
            state_ = State::BeforeAttributeName;
        else if (c == u'/')
            state_ = State::SelfClosingStartTag;
        else if (c == u'>')
            emitTag();
        else
            tag_.text += QChar(c == 0 ? replacement : asciiLower(c));
        return;
    case State::RcdataLessThan:
    case State::RawtextLessThan:
        if (c == u'/') {
            ++pos_;
            temporary_.clear();
            state_ = state_ == State::RcdataLessThan ? State::RcdataEndTagOpen : State::RawtextEndTagOpen;
        } else {
            // The '<' was held back until it was clear that no end tag follows. Now it joins the
            // text, and c is read again in the raw state.
            text_ += u'<';
            state_ = state_ == State::RcdataLessThan ? State::Rcdata : State::Rawtext;
        }
        return;
    case State::RcdataEndTagOpen:
    case State::RawtextEndTagOpen:
    case State::ScriptDataEndTagOpen:
    case State::ScriptDataEscapedEndTagOpen: {
        // Four kinds of raw text share this step. textState is the one to fall back to when no
        // letter follows "</", and it also selects the matching name state.
        const State textState = state_ == State::RcdataEndTagOpen    ? State::Rcdata
                                : state_ == State::RawtextEndTagOpen ? State::Rawtext
                                : state_ == State::ScriptDataEndTagOpen ? State::ScriptData
                                                                         : State::ScriptDataEscaped;
        if (isAsciiAlpha(c)) {
            newTag(HtmlToken::Kind::EndTag);
            state_ = textState == State::Rcdata       ? State::RcdataEndTagName
                     : textState == State::Rawtext    ? State::RawtextEndTagName
                     : textState == State::ScriptData ? State::ScriptDataEndTagName
                                                      : State::ScriptDataEscapedEndTagName;
        } else {
            text_ += u"</";
            state_ = textState;
        }
        return;
    }
    case State::RcdataEndTagName:
        if (endTagNameStep(c, State::Rcdata))
            ++pos_;
        return;
    case State::RawtextEndTagName:
        if (endTagNameStep(c, State::Rawtext))
            ++pos_;
        return;
    case State::ScriptDataEndTagName:
        if (endTagNameStep(c, State::ScriptData))
            ++pos_;
        return;
    case State::ScriptDataEscapedEndTagName:
        if (endTagNameStep(c, State::ScriptDataEscaped))
            ++pos_;
        return;
    case State::ScriptDataLessThan:
        if (c == u'/') {
            ++pos_;
            temporary_.clear();
            state_ = State::ScriptDataEndTagOpen;
        } else if (c == u'!') {
            // "<!--" in a script opens an escaped part, in which a nested "<script" can hide one
            // "</script>" from ending the element. The characters go to the text all the same.
            ++pos_;
            text_ += u"<!";
            state_ = State::ScriptDataEscapeStart;
        } else {
            text_ += u'<';
            state_ = State::ScriptData;
        }
        return;
    case State::ScriptDataEscapeStart:
    case State::ScriptDataEscapeStartDash:
        // It takes both dashes to enter the escaped part; anything else leads back to plain
        // script. The second dash goes straight to the state after two dashes, so "<!-->" leaves
        // the escaped part again at once.
        if (c == u'-') {
            ++pos_;
            text_ += u'-';
            state_ = state_ == State::ScriptDataEscapeStart ? State::ScriptDataEscapeStartDash
                                                            : State::ScriptDataEscapedDashDash;
        } else {
            state_ = State::ScriptData;
        }
        return;
    case State::ScriptDataEscaped:
    case State::ScriptDataEscapedDash:
    case State::ScriptDataEscapedDashDash:
        if (end) {
            finish();
            return;
        }
        ++pos_;
        if (c == u'-') {
            text_ += u'-';
            // Further dashes stay in the state after two, so "--->" closes the escaped part just
            // as "-->" does.
            state_ = state_ == State::ScriptDataEscaped ? State::ScriptDataEscapedDash : State::ScriptDataEscapedDashDash;
        } else if (c == u'<') {
            // The '<' is not in the text yet: it may start the real end tag, so the next states
            // add it once they know.
            state_ = State::ScriptDataEscapedLessThan;
        } else if (c == u'>' && state_ == State::ScriptDataEscapedDashDash) {
            text_ += u'>';
            state_ = State::ScriptData;
        } else {
            text_ += QChar(c == 0 ? replacement : c);
            state_ = State::ScriptDataEscaped;
        }
        return;
    case State::ScriptDataEscapedLessThan:
        if (c == u'/') {
            ++pos_;
            temporary_.clear();
            state_ = State::ScriptDataEscapedEndTagOpen;
        } else if (isAsciiAlpha(c)) {
            // The name that follows is gathered in temporary_ to see whether it is "script", while
            // its letters also go to the text.
            temporary_.clear();
            text_ += u'<';
            state_ = State::ScriptDataDoubleEscapeStart;
        } else {
            text_ += u'<';
            state_ = State::ScriptDataEscaped;
        }
        return;
    case State::ScriptDataDoubleEscapeStart:
    case State::ScriptDataDoubleEscapeEnd: {
        const bool starting = state_ == State::ScriptDataDoubleEscapeStart;
        if (isTagSpace(c) || c == u'/' || c == u'>') {
            ++pos_;
            text_ += QChar(c);
            // In <script><!-- <script></script> --></script> the inner pair enters and leaves the
            // doubly escaped part as text, and the last </script> ends the element. The name has
            // to match whole: "<scripts>" does not enter it.
            const bool script = temporary_ == u"script";
            if (starting)
                state_ = script ? State::ScriptDataDoubleEscaped : State::ScriptDataEscaped;
            else
                state_ = script ? State::ScriptDataEscaped : State::ScriptDataDoubleEscaped;
        } else if (isAsciiAlpha(c)) {
            ++pos_;
            temporary_ += QChar(asciiLower(c));
            text_ += QChar(c);
        } else {
            state_ = starting ? State::ScriptDataEscaped : State::ScriptDataDoubleEscaped;
        }
        return;
    }
    case State::ScriptDataDoubleEscaped:
    case State::ScriptDataDoubleEscapedDash:
    case State::ScriptDataDoubleEscapedDashDash:
        if (end) {
            finish();
            return;
        }
        ++pos_;
        if (c == u'-') {
            text_ += u'-';
            state_ = state_ == State::ScriptDataDoubleEscaped ? State::ScriptDataDoubleEscapedDash
                                                              : State::ScriptDataDoubleEscapedDashDash;
        } else if (c == u'<') {
            // Unlike in the escaped part, the '<' can join the text at once, because no tag can be
            // recognised from here.
            text_ += u'<';
            state_ = State::ScriptDataDoubleEscapedLessThan;
        } else if (c == u'>' && state_ == State::ScriptDataDoubleEscapedDashDash) {
            text_ += u'>';
            state_ = State::ScriptData;
        } else {
            text_ += QChar(c == 0 ? replacement : c);
            state_ = State::ScriptDataDoubleEscaped;
        }
        return;
    case State::ScriptDataDoubleEscapedLessThan:
        if (c == u'/') {
            ++pos_;
            temporary_.clear();
            text_ += u'/';
            state_ = State::ScriptDataDoubleEscapeEnd;
        } else {
            state_ = State::ScriptDataDoubleEscaped;
        }
        return;
    case State::BeforeAttributeName:
        if (isTagSpace(c)) {
            ++pos_;
        } else if (c == u'/' || c == u'>' || end) {
            // These characters are left for AfterAttributeName, which closes the tag, goes on or
            // gives up in one place.
            state_ = State::AfterAttributeName;
        } else if (c == u'=') {
            ++pos_;
            // A '=' where a name should start belongs to the name: <a =b> has an attribute "=b"
            // without a value.
            newAttribute();
            attribute_.name += u'=';
            state_ = State::AttributeName;
        } else {
            newAttribute();
            state_ = State::AttributeName;
        }
        return;
    case State::AttributeName:
        if (isTagSpace(c) || c == u'/' || c == u'>' || end) {
            // The repeat is judged here, when the name is complete, before a value is read;
            // closeAttribute() acts on it later.
            attributeDropped_ = seenBefore(attributeNames_, attribute_.name);
            state_ = State::AfterAttributeName;
        } else if (c == u'=') {
            ++pos_;
            attributeDropped_ = seenBefore(attributeNames_, attribute_.name);
            state_ = State::BeforeAttributeValue;
        } else {
            ++pos_;
            attribute_.name += QChar(c == 0 ? replacement : asciiLower(c));
        }
        return;
    case State::AfterAttributeName:
        if (isTagSpace(c)) {
            ++pos_;
        } else if (c == u'/') {
            ++pos_;
            state_ = State::SelfClosingStartTag;
        } else if (c == u'=') {
            ++pos_;
            state_ = State::BeforeAttributeValue;
        } else if (c == u'>') {
            ++pos_;
            emitTag();
        } else if (end) {
            // The input ended inside the tag, so it is given up without a token. Text gathered
            // before it is still in text_ and goes out through Data.
            state_ = State::Data;
        } else {
            // The attribute before this one had no value, as in <input disabled checked>;
            // newAttribute() stores it with an empty value.
            newAttribute();
            state_ = State::AttributeName;
        }
        return;
    case State::BeforeAttributeValue:
        if (isTagSpace(c)) {
            ++pos_;
        } else if (c == u'"') {
            ++pos_;
            state_ = State::AttributeValueDoubleQuoted;
        } else if (c == u'\'') {
            ++pos_;
            state_ = State::AttributeValueSingleQuoted;
        } else if (c == u'>') {
            ++pos_;
            emitTag();
        } else {
            // The end of the input goes this way too, and the unquoted state then drops the tag.
            state_ = State::AttributeValueUnquoted;
        }
        return;
    case State::AttributeValueDoubleQuoted:
    case State::AttributeValueSingleQuoted: {
        const char16_t quote = state_ == State::AttributeValueDoubleQuoted ? u'"' : u'\'';
        if (end) {
            // A quote that is never closed takes in the whole rest of the input, and the tag is
            // dropped with it.
            state_ = State::Data;
            return;
        }
        ++pos_;
        if (c == quote) {
            state_ = State::AfterAttributeValueQuoted;
        } else if (c == u'&') {
            characterReference(attribute_.value, true);
        } else {
            // A run up to the quote or the next reference at once.
            attribute_.value += QChar(c == 0 ? replacement : c);
            // The run starts behind c, which is already stored. A NUL or U+FFFF stops it and comes
            // back as c in the next step, where it is replaced.
            std::size_t stop = pos_;
            while (stop < static_cast<std::size_t>(input_.size())) {
                const char16_t d = input_[static_cast<qsizetype>(stop)].unicode();
                if (d == quote || d == u'&' || d == 0 || d == endOfInput)
                    break;
                ++stop;
            }
            attribute_.value += QStringView(input_).mid(static_cast<qsizetype>(pos_), static_cast<qsizetype>(stop - pos_));
            pos_ = stop;
        }
        return;
    }
    case State::AttributeValueUnquoted:
        if (end) {
            state_ = State::Data;
            return;
        }
        ++pos_;
        // A '/' is not special here: <a href=x/> has the value "x/" and does not count as
        // self-closing.
        if (isTagSpace(c))
            state_ = State::BeforeAttributeName;
        else if (c == u'&')
            characterReference(attribute_.value, true);
        else if (c == u'>')
            emitTag();
        else
            attribute_.value += QChar(c == 0 ? replacement : c);
        return;
    case State::AfterAttributeValueQuoted:
        if (isTagSpace(c)) {
            ++pos_;
            state_ = State::BeforeAttributeName;
        } else if (c == u'/') {
            ++pos_;
            state_ = State::SelfClosingStartTag;
        } else if (c == u'>') {
            ++pos_;
            emitTag();
        } else if (end) {
            state_ = State::Data;
        } else {
            // A missing space is forgiven: in a="1"b="2" the b is read again as the start of a new
            // attribute.
            state_ = State::BeforeAttributeName;
        }
        return;
    case State::SelfClosingStartTag:
        if (c == u'>') {
            ++pos_;
            tag_.selfClosing = true;
            emitTag();
        } else if (end) {
            state_ = State::Data;
        } else {
            // A '/' that no '>' follows is ignored, and c is read again, so <a /b> has an
            // attribute "b".
            state_ = State::BeforeAttributeName;
        }
        return;
    case State::BogusComment:
    case State::Doctype:
        // A bogus comment, and every form of doctype, ends at the first '>'.
        if (end) {
            // Other than a tag, a comment or doctype cut off by the end still gives its token.
            endMarkup(state_ == State::Doctype ? HtmlToken::Kind::Doctype : HtmlToken::Kind::Comment);
            return;
        }
        ++pos_;
        if (c == u'>')
            endMarkup(state_ == State::Doctype ? HtmlToken::Kind::Doctype : HtmlToken::Kind::Comment);
        return;
    case State::MarkupDeclarationOpen:
        if (lookingAt(QLatin1StringView("--"), false)) {
            pos_ += 2;
            state_ = State::CommentStart;
        } else if (lookingAt(QLatin1StringView("doctype"), true)) {
            // Skips the seven letters of "doctype", matched in any case.
            pos_ += 7;
            state_ = State::Doctype;
        } else {
            // "[CDATA[" outside SVG and MathML is a bogus comment too.
            state_ = State::BogusComment;
        }
        return;
    case State::CommentStart:
        if (c == u'-') {
            ++pos_;
            state_ = State::CommentStartDash;
        } else if (c == u'>') {
            // "<!-->" is a complete, empty comment, and so is "<!--->" by way of the next state.
            ++pos_;
            endMarkup(HtmlToken::Kind::Comment);
        } else {
            state_ = State::Comment;
        }
        return;
    case State::CommentStartDash:
        if (c == u'-') {
            ++pos_;
            state_ = State::CommentEnd;
        } else if (c == u'>') {
            ++pos_;
            endMarkup(HtmlToken::Kind::Comment);
        } else if (end) {
            endMarkup(HtmlToken::Kind::Comment);
        } else {
            state_ = State::Comment;
        }
        return;
    case State::Comment:
        if (end) {
            // A comment that is never closed takes in the rest of the input and gives one token.
            endMarkup(HtmlToken::Kind::Comment);
            return;
        }
        ++pos_;
        if (c == u'<')
            state_ = State::CommentLessThan;
        else if (c == u'-')
            state_ = State::CommentEndDash;
        return;
    case State::CommentLessThan:
        if (c == u'!') {
            ++pos_;
            state_ = State::CommentLessThanBang;
        } else if (c == u'<') {
            // The state stays, since this new '<' may itself start a "<!--".
            ++pos_;
        } else {
            state_ = State::Comment;
        }
        return;
    case State::CommentLessThanBang:
        if (c == u'-') {
            ++pos_;
            state_ = State::CommentLessThanBangDash;
        } else {
            state_ = State::Comment;
        }
        return;
    case State::CommentLessThanBangDash:
        if (c == u'-') {
            ++pos_;
            state_ = State::CommentLessThanBangDashDash;
        } else {
            // The one dash after "<!" still counts towards the end of the comment, so c is judged
            // as the character after a dash.
            state_ = State::CommentEndDash;
        }
        return;
    case State::CommentLessThanBangDashDash:
        // The dashes of a "<!--" inside a comment count as closing ones: in "<!-- a <!--> b" the
        // comment ends at the '>' and " b" is text.
        state_ = State::CommentEnd;
        return;
    case State::CommentEndDash:
        if (c == u'-') {
            ++pos_;
            state_ = State::CommentEnd;
        } else if (end) {
            endMarkup(HtmlToken::Kind::Comment);
        } else {
            state_ = State::Comment;
        }
        return;
    case State::CommentEnd:
        if (c == u'>') {
            ++pos_;
            endMarkup(HtmlToken::Kind::Comment);
        } else if (c == u'!') {
            // "--!>" closes a comment as well, so the '!' is followed up before the dashes are
            // given up as content.
            ++pos_;
            state_ = State::CommentEndBang;
        } else if (c == u'-') {
            // More dashes change nothing, so "--->" also ends the comment.
            ++pos_;
        } else if (end) {
            endMarkup(HtmlToken::Kind::Comment);
        } else {
            state_ = State::Comment;
        }
        return;
    case State::CommentEndBang:
        if (c == u'-') {
            ++pos_;
            // The dash after "--!" counts as the first of a new pair, so "--!-->" ends the
            // comment.
            state_ = State::CommentEndDash;
        } else if (c == u'>') {
            ++pos_;
            endMarkup(HtmlToken::Kind::Comment);
        } else if (end) {
            endMarkup(HtmlToken::Kind::Comment);
        } else {
            state_ = State::Comment;
        }
        return;
    }
}

} // namespace tolm
