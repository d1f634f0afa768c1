// A backup run through the application model, waited for to its end as the
// model shows it: for tests that need an account's mail in the index.
#pragma once

#include "app_model.h"

#include <QFuture>
#include <QTest>

#include <cstdint>

namespace tolm::test {

// Backs the account up now and waits until this backup has ended and no job
// runs. An account backed up before already has a last copy, which reads as
// done before this run starts: the run is over once its last copy is another.
inline bool backUpToEnd(AppModel &model, std::int64_t accountId)
{
    const auto earlier = model.account(accountId);
    const std::int64_t before = earlier && earlier->lastCopy ? earlier->lastCopy->id : 0;
    QFuture<void> started = model.backUpNow(accountId);
    if (!QTest::qWaitFor([&] { return started.isFinished(); }, 60000))
        return false;
    return QTest::qWaitFor(
        [&] {
            const auto record = model.account(accountId);
            return record && record->lastCopy && record->lastCopy->id != before && !model.engineBusy();
        },
        120000);
}

} // namespace tolm::test
