// Makes the library model known to QML as DestinationLibraryModel, so the
// destination views can read its state and waiting saves; views never make
// one (DestinationListModel does).
#pragma once

#include "destinations/destination_library_model.h"

#include <QtQml/qqml.h>

namespace tolm {

struct DestinationLibraryModelForeign {
    Q_GADGET
    QML_FOREIGN(tolm::DestinationLibraryModel)
    QML_NAMED_ELEMENT(DestinationLibraryModel)
    QML_UNCREATABLE("A destination list makes its own library model.")
};

} // namespace tolm
