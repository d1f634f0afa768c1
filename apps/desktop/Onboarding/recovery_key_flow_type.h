// Makes the recovery-key flow known to QML as the type RecoveryKeyFlow, so
// the recovery-key sheet can declare `property RecoveryKeyFlow flow`. The
// sheet's opener makes the flow (AppModel.makeRecoveryKeyFlow()).
#pragma once

#include "encryption/recovery_key_flow.h"

#include <QtQml/qqml.h>

namespace tolm {

struct RecoveryKeyFlowForeign {
    Q_GADGET
    QML_FOREIGN(tolm::RecoveryKeyFlow)
    QML_NAMED_ELEMENT(RecoveryKeyFlow)
    QML_UNCREATABLE("The application model makes recovery-key flows.")
};

} // namespace tolm
