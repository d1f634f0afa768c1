// The JSON file format of the program's QSettings files. INI would hand
// every value back as text (7 as "7", a list of numbers as a string list),
// and the readers of the shared settings tell numbers, lists and text apart.
//
// Values are written as JSON of their own kind: booleans, integers, other
// numbers, text, lists and maps; binary data as {"@bytes": "<Base64>"}. The
// file is one JSON object from setting key to value.
#pragma once

#include <QSettings>

namespace tolm::JsonSettingsFormat {

// The registered format (registered once per process, from any thread).
QSettings::Format format();

// The format's two functions, for readers that must not see QSettings's
// in-process cache of a file that another process changes (see
// TolmSettings). An empty file reads as no settings; anything but a JSON
// object fails.
bool read(QIODevice &device, QSettings::SettingsMap &map);
bool write(QIODevice &device, const QSettings::SettingsMap &map);

} // namespace tolm::JsonSettingsFormat
