// HtmlTokenizer: the tokenization stage of the HTML standard, as a browser
// reads a page: text (character references decoded once), start tags with
// their attributes (names lower-cased, the first of duplicates kept), end
// tags, comments and doctypes. The preview's sanitizer reads a message's
// HTML through it, so that it sees the tags the web engine would see, and
// ends a comment, an attribute value or a script where a browser would.
//
// Where the standard leaves the switch of the tokenizer's state to the tree
// builder, this tokenizer switches by the start tag's name, as in a
// document's body with scripting off: "title" and "textarea" hold text with
// references, "style", "xmp", "iframe", "noembed" and "noframes" raw text,
// "script" script data, "plaintext" everything to the end; "noscript" holds
// markup.
//
// Each input character is looked at a bounded number of times, so the work
// is linear in the input: a character reference looks at most 32 letters
// ahead, duplicate attributes are found through a hash. Text between two
// tags comes as one token; comments and doctypes come without their text.
//
// One tokenizer per input; not shared between threads, any thread.
#pragma once

#include <QSet>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <deque>
#include <vector>

namespace tolm {

struct HtmlAttribute {
    QString name;
    QString value;
};

struct HtmlToken {
    enum class Kind { Text, StartTag, EndTag, Comment, Doctype, End };
    Kind kind = Kind::End;
    // Text: the characters; tags: the lower-case name.
    QString text;
    // Start tags only, in their order.
    std::vector<HtmlAttribute> attributes;
    bool selfClosing = false;
};

class HtmlTokenizer {
public:
    explicit HtmlTokenizer(QStringView input);

    // The next token; End at the end of the input, and after it.
    HtmlToken next();

private:
    enum class State : unsigned char;

    void step();
    char16_t at(std::size_t offset) const;
    bool lookingAt(QLatin1StringView text, bool ignoreCase) const;
    void flushText();
    void emitTag();
    // Emits a comment or doctype and goes back to the data state.
    void endMarkup(HtmlToken::Kind kind);
    // Flushes the text and ends.
    void finish();
    void newTag(HtmlToken::Kind kind);
    void newAttribute();
    void closeAttribute();
    bool appropriateEndTag() const;
    void characterReference(QString &out, bool inAttribute);
    bool endTagNameStep(char16_t c, State textState);

    QString input_;
    std::size_t pos_ = 0;
    State state_;
    QString text_;
    HtmlToken tag_;
    bool attributeOpen_ = false;
    bool attributeDropped_ = false;
    HtmlAttribute attribute_;
    QSet<QString> attributeNames_;
    QString temporary_;
    QString lastStartTag_;
    std::deque<HtmlToken> ready_;
    bool ended_ = false;
};

} // namespace tolm
