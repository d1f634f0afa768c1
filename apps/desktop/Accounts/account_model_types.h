// Makes the shared library's account models known to QML by name, so that
// the app model's factories can hand them to the views (and views can
// declare properties of their types). Views never create them.
#pragma once

#include "accounts/account_actions_model.h"
#include "accounts/account_edit_model.h"
#include "accounts/delete_backup_model.h"
#include "accounts/delete_from_destination_model.h"
#include "accounts/reauth_model.h"

#include <QtQml/qqml.h>

namespace tolm {

struct AccountActionsModelForeign {
    Q_GADGET
    QML_FOREIGN(tolm::AccountActionsModel)
    QML_NAMED_ELEMENT(AccountActionsModel)
    QML_UNCREATABLE("The app model keeps one per account.")
};

struct AccountEditModelForeign {
    Q_GADGET
    QML_FOREIGN(tolm::AccountEditModel)
    QML_NAMED_ELEMENT(AccountEditModel)
    QML_UNCREATABLE("Made by the app model.")
};

struct DeleteFromDestinationModelForeign {
    Q_GADGET
    QML_FOREIGN(tolm::DeleteFromDestinationModel)
    QML_NAMED_ELEMENT(DeleteFromDestinationModel)
    QML_UNCREATABLE("Made by the app model.")
};

struct DeleteBackupModelForeign {
    Q_GADGET
    QML_FOREIGN(tolm::DeleteBackupModel)
    QML_NAMED_ELEMENT(DeleteBackupModel)
    QML_UNCREATABLE("Made by the app model.")
};

struct ReauthModelForeign {
    Q_GADGET
    QML_FOREIGN(tolm::ReauthModel)
    QML_NAMED_ELEMENT(ReauthModel)
    QML_UNCREATABLE("Made by the app model.")
};

} // namespace tolm
