// Acknowledgements: the catalogue of the open-source components this build
// is made with (the resource :/about/Acknowledgements.json, made at build
// time from packaging/acknowledgements.json): for each component its name,
// version, licence expression (SPDX), authors, home page and licence files,
// whose texts are stored once in `texts` and referred to by position.
//
// The catalogue is read-only; every operation is a pure function of it.
// Any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

namespace tolm {

struct Acknowledgements {
    struct TextRef {
        QString file;
        std::int64_t text = 0;
        bool operator==(const TextRef &) const = default;
    };
    struct Component {
        QString name;
        QString version;
        QString licence;
        QStringList authors;
        std::optional<QString> url;
        std::vector<TextRef> texts;

        // name, a blank, version: the identity of a list row.
        QString id() const { return name + QLatin1Char(' ') + version; }
        bool operator==(const Component &) const = default;
    };

    std::vector<Component> components;
    QStringList texts;

    bool operator==(const Acknowledgements &) const = default;

    // The catalogue name of the character-set conversion library, whose
    // licence files may hold the WHATWG notice.
    static const QString charsetLibrary;

    // Decodes a catalogue: one object with "components" and "texts"; each
    // component needs "name", "version", "licence", "authors" and "texts"
    // ("url" may be absent or null); each reference "file" and an integer
    // "text". Keys not listed are ignored. Any other shape fails with a
    // message saying where.
    static std::expected<Acknowledgements, QString> decode(const QByteArray &json);
    // Reads and decodes the file (a path or a ":/..." resource).
    static std::expected<Acknowledgements, QString> load(const QString &path);

    // Every component of this exact name, in catalogue order.
    std::vector<Component> componentsNamed(const QString &name) const;
    // The referenced text; "" for a position outside `texts`.
    QString text(const TextRef &ref) const;
    // The text of the first "LICENSE-WHATWG" reference of the character-set
    // library; nothing when there is none.
    std::optional<QString> whatwgNotice() const;

    // The short licence text of a row: a single identifier unchanged;
    // otherwise the " AND " terms joined by " + ", each term's alternatives
    // ("/" and " OR ") without GPL and LGPL ones, shortened by the table
    // (Apache-2.0 → Apache, BSD-3-Clause → BSD-3, ...) and joined by "/".
    static QString chip(const QString &licence);
};

} // namespace tolm
