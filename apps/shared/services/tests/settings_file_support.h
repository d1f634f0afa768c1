// A test's settings files in the application's JSON format, written raw and
// read through QSettings. Each text stored goes to a file of its own:
// QSettings keeps what it read of a path and reads it again only when the
// file's size or time changed, and two texts of one length written within
// the clock's step would look the same.
#pragma once

#include "services/json_settings_format.h"
#include "temp_dir.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace tolm::test {

class SettingsFileTest : public testing::Test {
protected:
    explicit SettingsFileTest(std::string_view prefix) : folder(prefix) {}

    void storeRaw(const std::string &json)
    {
        file = folder / ("Tolm-" + std::to_string(++stored) + ".conf");
        std::ofstream(file) << json;
    }
    QSettings open() const { return {QString::fromStdString(file.string()), JsonSettingsFormat::format()}; }

    TempDir folder;
    std::filesystem::path file = folder / "Tolm.conf";

private:
    int stored = 0;
};

} // namespace tolm::test
