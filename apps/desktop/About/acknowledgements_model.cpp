// The acknowledgements page's groups, rows and licence pages.
#include "acknowledgements_model.h"

#include <QCoreApplication>
#include <QSet>
#include <QVariantMap>

#include <algorithm>

namespace tolm {

namespace {

// Turns a decoded catalogue into the lists and maps that a QML page can show. load() fills the
// optional catalogue from the current source, and the property getters build their results from it
// anew on each call, giving empty lists and texts while there is none. Rows carry component names,
// and blocks() takes such names back to build a licence page, so the name is the link between a
// row and its licences. Changing the source drops the catalogue, after which load() has to be
// called again.
const QString dot = QStringLiteral(" · ");

// Lower-casing comes first and normalisation second, so composed and decomposed spellings of a
// name get the same key. Comparing UCS-4 code points keeps characters beyond U+FFFF after all
// others, which comparing UTF-16 units would not do.
QList<uint> sortKey(const QString &name)
{
    return name.toLower().normalized(QString::NormalizationForm_C).toUcs4();
}

QVariantMap row(const QString &title, const QString &subtitle, const QString &chip, const QStringList &names)
{
    return {{QStringLiteral("title"), title},
            {QStringLiteral("subtitle"), subtitle},
            {QStringLiteral("chip"), chip},
            {QStringLiteral("names"), names}};
}

} // namespace

std::vector<AcknowledgementsModel::Entry> AcknowledgementsModel::featuredEntries()
{
    return {
        {QCoreApplication::translate("AcknowledgementsModel", "Tolm engine"), QStringLiteral("Dunmarrow"), {QStringLiteral("Tolm engine")}},
        {QStringLiteral("GMime"), QStringLiteral("Jeffrey Stedfast"), {QStringLiteral("GMime")}},
        {Acknowledgements::charsetLibrary, QCoreApplication::translate("AcknowledgementsModel", "Free Software Foundation · character sets (iconv)"),
         {Acknowledgements::charsetLibrary}},
        {QStringLiteral("OpenSSL"), QCoreApplication::translate("AcknowledgementsModel", "The OpenSSL Project · TLS and cryptography"), {QStringLiteral("OpenSSL")}},
        {QStringLiteral("SQLite"), QStringLiteral("D. Richard Hipp"), {QStringLiteral("SQLite")}},
        {QStringLiteral("Qt"), QStringLiteral("The Qt Company"), {QStringLiteral("Qt")}},
        {QStringLiteral("Asio · libcurl"), QCoreApplication::translate("AcknowledgementsModel", "their contributors"), {QStringLiteral("Asio"), QStringLiteral("libcurl")}},
    };
}

QString AcknowledgementsModel::chip(const Entry &entry, const Acknowledgements &catalogue)
{
    QStringList pieces;
    for (const QString &name : entry.names)
        for (const auto &component : catalogue.componentsNamed(name)) {
            QString text = Acknowledgements::chip(component.licence);
            // "MIT/Apache + Unicode" becomes "MIT/Apache/Unicode" here, so the single split at "/"
            // yields all three pieces.
            text.replace(QStringLiteral(" + "), QStringLiteral("/"));
            pieces.append(text.split(QLatin1Char('/')));
        }
    // A list with a linear search keeps the order of first appearance, which a set would lose:
    // "MIT/Apache" followed by "Apache/MIT" stays "MIT/Apache".
    QStringList unique;
    for (const QString &piece : pieces)
        if (!unique.contains(piece))
            unique.append(piece);
    return unique.join(QLatin1Char('/'));
}

std::vector<Acknowledgements::Component> AcknowledgementsModel::sorted(const Acknowledgements &catalogue)
{
    // Sorts a copy, because componentsNamed() promises the catalogue's own order.
    std::vector<Acknowledgements::Component> list = catalogue.components;
    std::stable_sort(list.begin(), list.end(), [](const auto &a, const auto &b) {
        return sortKey(a.name) < sortKey(b.name);
    });
    return list;
}

QString AcknowledgementsModel::heading(const Acknowledgements::Component &component)
{
    QStringList parts;
    for (const QString &part : {component.name, component.version, component.licence})
        if (!part.isEmpty())
            parts.append(part);
    return parts.join(dot);
}

AcknowledgementsModel::AcknowledgementsModel(QObject *parent) : QObject(parent) {}

void AcknowledgementsModel::setSource(const QString &source)
{
    if (source == m_source)
        return;
    m_source = source;
    emit sourceChanged();
    // The catalogue is reset before the signal, so handlers that read the properties already see
    // the empty state. With nothing loaded, those properties do not change and no signal is due.
    if (m_catalogue) {
        m_catalogue.reset();
        emit loadedChanged();
    }
}

void AcknowledgementsModel::load()
{
    if (m_catalogue)
        return;
    auto catalogue = Acknowledgements::load(m_source);
    if (!catalogue)
        return;
    m_catalogue = std::move(*catalogue);
    // The catalogue's properties share this one notification, so it must come after the
    // assignment.
    emit loadedChanged();
}

QVariantList AcknowledgementsModel::featured() const
{
    QVariantList rows;
    if (!m_catalogue)
        return rows;
    for (const Entry &entry : featuredEntries())
        rows.append(row(entry.title, entry.subtitle, chip(entry, *m_catalogue), entry.names));
    return rows;
}

QVariantList AcknowledgementsModel::components() const
{
    QVariantList rows;
    if (!m_catalogue)
        return rows;
    for (const auto &component : sorted(*m_catalogue)) {
        QVariantMap entry = row(component.name, component.version, Acknowledgements::chip(component.licence),
                                {component.name});
        // Several versions of one component share a name, so the key adds the version. The row's
        // names hold the name alone, and opening the row therefore shows the blocks of every
        // version.
        entry.insert(QStringLiteral("key"), component.id());
        rows.append(entry);
    }
    return rows;
}

bool AcknowledgementsModel::hasNotice() const
{
    return m_catalogue && m_catalogue->whatwgNotice().has_value();
}

QString AcknowledgementsModel::notice() const
{
    // A missing notice and an empty one both read as "" here; only hasNotice() tells them apart.
    return m_catalogue ? m_catalogue->whatwgNotice().value_or(QString()) : QString();
}

QString AcknowledgementsModel::noticeTitle() const
{
    return Acknowledgements::charsetLibrary + QStringLiteral(" — BSD-3-Clause notice");
}

QVariantList AcknowledgementsModel::blocks(const QStringList &names) const
{
    QVariantList result;
    if (!m_catalogue)
        return result;
    // Blocks follow the order of the names given, and within one name the catalogue's order. A
    // name the catalogue lacks adds no block, and a name given twice adds its blocks twice.
    for (const QString &name : names)
        for (const auto &component : m_catalogue->componentsNamed(name)) {
            QVariantList texts;
            for (const auto &ref : component.texts)
                texts.append(QVariantMap{{QStringLiteral("file"), ref.file},
                                         {QStringLiteral("text"), m_catalogue->text(ref)}});
            result.append(QVariantMap{{QStringLiteral("key"), component.id()},
                                      {QStringLiteral("heading"), heading(component)},
                                      {QStringLiteral("authors"), component.authors.join(QStringLiteral(", "))},
                                      {QStringLiteral("texts"), texts}});
        }
    return result;
}

} // namespace tolm
