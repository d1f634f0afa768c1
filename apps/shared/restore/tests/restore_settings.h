// A settings file of the application's format (JSON, as Tolm.conf) in a
// temporary folder, for the ledgers under test.
#pragma once

#include "services/json_settings_format.h"

#include "temp_dir.h"

#include <QSettings>
#include <QString>

#include <memory>

namespace tolm::test {

struct TempSettings {
    TempDir root{"tolm-ledger"};
    std::shared_ptr<QSettings> settings = std::make_shared<QSettings>(
        QString::fromStdString((root / "Tolm.conf").string()), JsonSettingsFormat::format());
};

} // namespace tolm::test
