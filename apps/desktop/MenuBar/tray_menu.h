// The tray menu as data: which items it shows, in which order, their texts,
// symbols, colours and whether they are enabled, from the application
// model's values at one instant. TrayIcon (tray_icon.h) draws it; the rules
// live here so they are tested without a tray.
#pragma once

#include "index/account_status.h"
#include "index/dashboard.h"
#include "index/status_pill.h"
#include "services/calendar.h"
#include "services/run_conditions.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tolm {

struct TrayMenuItem {
    enum class Kind {
        status,     // the overall line: opens the overview
        detail,     // a second, inert line
        separator,
        account,    // one account: opens its page
        stopBackup,
        backUpAll,
        open,       // brings the main window forward
        settings,
        quit,
    };

    Kind kind = Kind::separator;
    QString text{};
    QString symbol{};  // status line: a name of the symbol table
    QString color{};   // status line and account dot: a theme colour name
    bool enabled = true;
    std::int64_t accountId = 0;  // account lines
    QString accessibleName{};

    bool operator==(const TrayMenuItem &) const = default;
};

// What the menu reads of the application model.
struct TrayMenuInput {
    // Every account of the dashboard, stopped ones included, with its status now.
    std::vector<std::pair<AccountRecord, AccountStatus>> accounts{};
    OverallStatus overall{};
    bool started = false;
    bool engineBusy = false;
    bool engineUploading = false;
    bool engineBackingUp = false;
    bool hasBackedUpAccounts = false;
    std::optional<RunBlocker> scheduledWaiting{};
    Instant now{};  // for the relative date of the overall line
};

namespace TrayMenu {

// The short text of one account: the first issue's action, else (with the
// account) its upload, else its pill title, else its first backup's day.
QString shortText(const AccountStatus &status, const AccountRecord *account);
// The attention line: only while the overall status needs attention.
std::optional<QString> detail(const OverallStatus &overall,
                              const std::vector<std::pair<AccountRecord, AccountStatus>> &listed);
// Symbol and theme colour name of the overall status.
QString overallSymbol(const OverallStatus &overall);
QString overallColor(const OverallStatus &overall);

std::vector<TrayMenuItem> items(const TrayMenuInput &input);

// An item's text as a menu action's: a menu reads "&" as the mark of the
// next letter's shortcut (and drops it), so each is doubled; account and
// destination names show exactly as the user wrote them.
QString actionText(const QString &text);

} // namespace TrayMenu
} // namespace tolm
