// The acknowledgements catalogue and its licence chips.
#include "acknowledgements.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <utility>

namespace tolm {

// Turns a JSON catalogue of components and licence texts into an Acknowledgements value and
// answers lookups on it. load reads the bytes, and decode checks them from the root inwards
// through helpers that return std::expected. The first failure travels up as a message that names
// its place, so a caller gets a whole catalogue or none. Components refer to texts by index, and
// that index is held against the list in text, at lookup, rather than while decoding. chip needs
// no catalogue and works on a licence expression alone.
const QString Acknowledgements::charsetLibrary = QStringLiteral("GNU C Library");

namespace {

using Failure = std::unexpected<QString>;

Failure fail(const QString &where, const char *what)
{
    return std::unexpected(where + QLatin1String(": ") + QLatin1String(what));
}

std::expected<QString, QString> stringAt(const QJsonObject &object, const char *key, const QString &where)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // An absent key gives an undefined value, which lets the message tell "components[2].name:
    // missing" from "components[2].name: not a string"; a JSON null counts as the latter.
    if (!value.isString())
        return fail(where + QLatin1Char('.') + QLatin1String(key), value.isUndefined() ? "missing" : "not a string");
    return value.toString();
}

std::expected<QJsonArray, QString> arrayAt(const QJsonObject &object, const char *key, const QString &where)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isArray())
        return fail(where + QLatin1Char('.') + QLatin1String(key), value.isUndefined() ? "missing" : "not an array");
    return value.toArray();
}

std::expected<Acknowledgements::TextRef, QString> decodeRef(const QJsonValue &value, const QString &where)
{
    if (!value.isObject())
        return fail(where, "not an object");
    const QJsonObject object = value.toObject();
    auto file = stringAt(object, "file", where);
    if (!file)
        return std::unexpected(file.error());
    const QJsonValue text = object.value(QLatin1String("text"));
    // JSON numbers arrive as doubles: only whole numbers in range are integers.
    const double number = text.toDouble();
    if (!text.isDouble() || std::floor(number) != number || std::abs(number) > 9.0e15)
        return fail(where + QLatin1String(".text"), "not an integer");
    return Acknowledgements::TextRef{*file, static_cast<std::int64_t>(number)};
}

std::expected<Acknowledgements::Component, QString> decodeComponent(const QJsonValue &value, const QString &where)
{
    if (!value.isObject())
        return fail(where, "not an object");
    const QJsonObject object = value.toObject();
    Acknowledgements::Component component;
    // Each key is paired with a pointer to its member, so the loop fills component directly; when
    // several keys are bad, the first in this order is reported.
    for (auto [key, field] : {std::pair{"name", &component.name}, std::pair{"version", &component.version},
                              std::pair{"licence", &component.licence}}) {
        auto text = stringAt(object, key, where);
        if (!text)
            return std::unexpected(text.error());
        *field = *text;
    }
    auto authors = arrayAt(object, "authors", where);
    if (!authors)
        return std::unexpected(authors.error());
    for (const QJsonValue &author : *authors) {
        if (!author.isString())
            return fail(where + QLatin1String(".authors"), "holds a value that is not a string");
        component.authors.append(author.toString());
    }
    // The url is optional: an absent key or a null leaves the member as it was, while a value of
    // another type fails the whole decoding.
    const QJsonValue url = object.value(QLatin1String("url"));
    if (url.isString())
        component.url = url.toString();
    else if (!url.isUndefined() && !url.isNull())
        return fail(where + QLatin1String(".url"), "not a string");
    auto refs = arrayAt(object, "texts", where);
    if (!refs)
        return std::unexpected(refs.error());
    for (qsizetype i = 0; i < refs->size(); ++i) {
        // The place grows with each level, so a fault deep inside reads like
        // "components[2].texts[0].file: missing".
        auto ref = decodeRef(refs->at(i), where + QStringLiteral(".texts[%1]").arg(i));
        if (!ref)
            return std::unexpected(ref.error());
        component.texts.push_back(*ref);
    }
    return component;
}

// The table of short licence names of the chips.
QString shortName(const QString &identifier)
{
    static const std::pair<const char *, const char *> table[] = {
        {"Apache-2.0", "Apache"}, {"MIT", "MIT"},         {"ISC", "ISC"},             {"BSD-3-Clause", "BSD-3"},
        {"Zlib", "Zlib"},         {"Unicode-3.0", "Unicode"}, {"Unlicense", "Unlicense"}, {"0BSD", "0BSD"}};
    // The whole identifier must match, case included; one that the table lacks is shown unchanged.
    for (const auto &[key, value] : table)
        if (identifier == QLatin1String(key))
            return QLatin1String(value);
    return identifier;
}

// Strips the given characters from both ends and keeps those inside: "(MIT OR ISC)" becomes "MIT
// OR ISC". The bounds meet when nothing else is left, which gives an empty string.
QString trimmedOf(QString text, const QString &characters)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && characters.contains(text.at(start)))
        ++start;
    while (end > start && characters.contains(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace

std::expected<Acknowledgements, QString> Acknowledgements::decode(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        return std::unexpected(QStringLiteral("not JSON: ") + error.errorString());
    if (!document.isObject())
        return std::unexpected(QStringLiteral("not a JSON object"));
    const QJsonObject root = document.object();
    const QString where = QStringLiteral("catalogue");
    auto components = arrayAt(root, "components", where);
    if (!components)
        return std::unexpected(components.error());
    auto texts = arrayAt(root, "texts", where);
    if (!texts)
        return std::unexpected(texts.error());
    Acknowledgements catalogue;
    for (qsizetype i = 0; i < components->size(); ++i) {
        auto component = decodeComponent(components->at(i), QStringLiteral("components[%1]").arg(i));
        if (!component)
            return std::unexpected(component.error());
        catalogue.components.push_back(std::move(*component));
    }
    for (const QJsonValue &text : *texts) {
        if (!text.isString())
            return std::unexpected(QStringLiteral("texts: holds a value that is not a string"));
        // The order of the file must be kept, since a TextRef finds its text by position; sorting
        // or dropping duplicates here would show components the wrong licence.
        catalogue.texts.append(text.toString());
    }
    return catalogue;
}

std::expected<Acknowledgements, QString> Acknowledgements::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(path + QLatin1String(": ") + file.errorString());
    return decode(file.readAll());
}

std::vector<Acknowledgements::Component> Acknowledgements::componentsNamed(const QString &name) const
{
    std::vector<Component> found;
    for (const Component &component : components)
        if (component.name == name)
            found.push_back(component);
    return found;
}

QString Acknowledgements::text(const TextRef &ref) const
{
    // decodeRef lets negative and too large numbers through, so both ends are checked here, and a
    // reference outside the list gives an empty string.
    if (ref.text < 0 || ref.text >= texts.size())
        return {};
    return texts.at(static_cast<qsizetype>(ref.text));
}

std::optional<QString> Acknowledgements::whatwgNotice() const
{
    // Several components may carry the same name, so all of them are searched in catalogue order
    // and the first matching file wins. If that reference has an index outside the list, the
    // result is an empty string, not nullopt.
    for (const Component &component : componentsNamed(charsetLibrary))
        for (const TextRef &ref : component.texts)
            if (ref.file == QLatin1String("LICENSE-WHATWG"))
                return text(ref);
    return std::nullopt;
}

QString Acknowledgements::chip(const QString &licence)
{
    // A lone identifier returns before the table and the filter below: "Apache-2.0" stays as it
    // is, and a single GPL licence keeps its name.
    if (!licence.contains(QLatin1Char(' ')) && !licence.contains(QLatin1Char('/')))
        return licence;
    QStringList terms;
    // Terms joined by AND all apply and are split first; the alternatives within each follow.
    // "(MIT OR GPL-2.0) AND Apache-2.0" ends as "MIT + Apache".
    for (const QString &term : licence.split(QStringLiteral(" AND "))) {
        QStringList alternatives;
        // A slash and OR both separate alternatives: "MIT/Apache-2.0 OR ISC" gives three of them.
        for (const QString &piece : trimmedOf(term, QStringLiteral("() ")).split(QLatin1Char('/')))
            alternatives.append(piece.split(QStringLiteral(" OR ")));
        QStringList kept;
        for (const QString &alternative : alternatives) {
            const QString name = alternative.trimmed();
            // The test looks at the start of the name, so "LGPL" needs its own check beside "GPL".
            // "GPL-2.0 OR MIT" is thus shown as "MIT".
            if (name.isEmpty() || name.startsWith(QLatin1String("GPL")) || name.startsWith(QLatin1String("LGPL")))
                continue;
            kept.append(shortName(name));
        }
        terms.append(kept.join(QLatin1Char('/')));
    }
    return terms.join(QStringLiteral(" + "));
}

} // namespace tolm
