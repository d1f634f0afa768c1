// A second program on the shared settings, for the settings tests:
//   settings_peer write <file>                 the values the tests expect back
//   settings_peer read <file>                  prints what it reads, as JSON
//   settings_peer append <file> <first> <n>    appends first..first+n-1 to
//                                              resumeBackups, one change each
#include "services/tolm_settings.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    const std::string command = argv[1];
    tolm::TolmSettings settings(argv[2]);
    if (command == "write") {
        settings.setStaleAfterDays(7);
        settings.setResumeBackups({5, 7});
        settings.setOnlyOnPower(true);
        settings.setNotificationStateData(R"({"failures":{"5":2}})");
        return 0;
    }
    if (command == "read") {
        nlohmann::json read = {
            {"staleAfterDays", settings.staleAfterDays()},
            {"resumeBackups", settings.resumeBackups()},
            {"onlyOnPower", settings.onlyOnPower()},
            {"avoidExpensiveNetworks", settings.avoidExpensiveNetworks()},
            {"notificationState", settings.notificationStateData().value_or("(none)")},
        };
        std::cout << read.dump() << std::endl;
        return 0;
    }
    if (command == "append" && argc == 5) {
        const long long first = std::atoll(argv[3]);
        const long long count = std::atoll(argv[4]);
        for (long long id = first; id < first + count; ++id)
            settings.changeResumeBackups([id](std::vector<std::int64_t> &ids) { ids.push_back(id); });
        return 0;
    }
    return 2;
}
