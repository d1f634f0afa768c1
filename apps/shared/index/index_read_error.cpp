// The index read error's one question: was the file locked too long.
#include "index/index_read_error.h"

#include <sqlite3.h>

namespace tolm {

bool IndexReadError::isBusy() const
{
    return (code & 0xff) == SQLITE_BUSY;
}

bool IndexReadError::isStorageFailure() const
{
    const int primary = code & 0xff;
    return primary == SQLITE_IOERR || primary == SQLITE_FULL;
}

} // namespace tolm
