// Makes the application model known to QML as the type AppModel, so views
// can declare `property AppModel appModel` and the tooling checks their use
// of it. Views never create one: the program hands its one model down.
#pragma once

#include "app_model.h"

#include <QtQml/qqml.h>

namespace tolm {

struct AppModelForeign {
    Q_GADGET
    QML_FOREIGN(tolm::AppModel)
    QML_NAMED_ELEMENT(AppModel)
    QML_UNCREATABLE("The program makes the one application model.")
};

} // namespace tolm
