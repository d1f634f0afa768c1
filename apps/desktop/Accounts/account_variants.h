// The account records and statuses of the index read models as QML values:
// maps with camelCase keys, enum cases as their C++ names ("upToDate"),
// instants as dates (UTC), absent values left out of the map.
#pragma once

#include <QVariantList>
#include <QVariantMap>

namespace tolm {

struct AccountRecord;
struct AccountStatus;
struct AccountPill;
struct AccountIssue;
struct SinkRecord;

QVariantMap toVariant(const AccountRecord &record);
QVariantMap toVariant(const AccountStatus &status);
QVariantMap toVariant(const AccountPill &pill);
QVariantMap toVariant(const AccountIssue &issue);
QVariantMap toVariant(const SinkRecord &sink);
QVariantList issueList(const AccountStatus &status);

} // namespace tolm
