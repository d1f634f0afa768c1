// Reading and writing QSettings files as JSON.
#include "services/json_settings_format.h"

#include <QIODevice>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>

namespace tolm::JsonSettingsFormat {

namespace {

// Converts QVariant values to JSON and back, so that QSettings can keep a settings map as one JSON
// document. read and write are the two callbacks that format hands to QSettings; they handle the
// top-level object and pass its values to fromJson or toJson, which call themselves for nested
// lists and maps. JSON has no kind for bytes, so both directions rely on this tag: toJson wraps
// the Base64 text in a one-key object, and fromJson unwraps it.
constexpr const char *bytesTag = "@bytes";

nlohmann::json toJson(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return nullptr;
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::Char:
    case QMetaType::SChar:
        return static_cast<std::int64_t>(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::UChar:
        return static_cast<std::uint64_t>(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QByteArray:
        return {{bytesTag, value.toByteArray().toBase64().toStdString()}};
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        nlohmann::json object = nlohmann::json::object();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            object[it.key().toStdString()] = toJson(it.value());
        return object;
    }
    default:
        break;
    }
    // Sequence types without a case of their own, such as QStringList, become arrays here. Strings
    // are ruled out explicitly so that they reach the text line below.
    if (value.canConvert<QVariantList>() && value.typeId() != QMetaType::QString) {
        nlohmann::json array = nlohmann::json::array();
        for (const QVariant &element : value.toList())
            array.push_back(toJson(element));
        return array;
    }
    return value.toString().toStdString();
}

QVariant fromJson(const nlohmann::json &json)
{
    switch (json.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
    case nlohmann::json::value_t::binary:
        return {};
    case nlohmann::json::value_t::boolean:
        return json.get<bool>();
    case nlohmann::json::value_t::number_integer:
        return static_cast<qlonglong>(json.get<std::int64_t>());
    // The parser gives non-negative integers this type, so a stored 7 arrives here and goes back
    // to the signed type; 9223372036854775808, one past the signed maximum, stays a qulonglong.
    case nlohmann::json::value_t::number_unsigned: {
        const auto number = json.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<qlonglong>::max()))
            return static_cast<qlonglong>(number);
        return static_cast<qulonglong>(number);
    }
    case nlohmann::json::value_t::number_float:
        return json.get<double>();
    case nlohmann::json::value_t::string:
        return QString::fromStdString(json.get<std::string>());
    case nlohmann::json::value_t::array: {
        QVariantList list;
        list.reserve(static_cast<qsizetype>(json.size()));
        for (const auto &element : json)
            list.append(fromJson(element));
        return list;
    }
    case nlohmann::json::value_t::object: {
        if (json.size() == 1 && json.contains(bytesTag) && json[bytesTag].is_string()) {
            // Decoding stops at a bad character instead of skipping it, so a tagged object whose
            // text is not Base64 falls through and is kept as an ordinary map.
            const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(json[bytesTag].get<std::string>()),
                                                                QByteArray::AbortOnBase64DecodingErrors);
            if (decoded)
                return *decoded;
        }
        QVariantMap map;
        for (auto it = json.begin(); it != json.end(); ++it)
            map.insert(QString::fromStdString(it.key()), fromJson(it.value()));
        return map;
    }
    }
    return {};
}

} // namespace

bool read(QIODevice &device, QSettings::SettingsMap &map)
{
    const QByteArray text = device.readAll();
    if (text.trimmed().isEmpty())
        return true;  // a file made empty stands for no settings
    // The last argument turns exceptions off: malformed text gives a discarded value, which is not
    // an object, so read returns false with map untouched.
    const auto json = nlohmann::json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (!json.is_object())
        return false;
    for (auto it = json.begin(); it != json.end(); ++it)
        map.insert(QString::fromStdString(it.key()), fromJson(it.value()));
    return true;
}

bool write(QIODevice &device, const QSettings::SettingsMap &map)
{
    // Starting from an explicit object makes an empty map come out as {} and not as null.
    nlohmann::json object = nlohmann::json::object();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object[it.key().toStdString()] = toJson(it.value());
    // The replace handler writes U+FFFD for invalid UTF-8, where the default handler would throw.
    const std::string text = object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    return device.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
}

QSettings::Format format()
{
    // Each registerFormat call takes another of Qt's limited custom formats, so the static keeps
    // the first result for later callers.
    static const QSettings::Format registered = QSettings::registerFormat("json", read, write);
    return registered;
}

} // namespace tolm::JsonSettingsFormat
