// The index read error's one question: was the file locked too long.
#include "index/index_read_error.h"

#include <sqlite3.h>

namespace tolm {

bool IndexReadError::isBusy() const
{
    return (code & 0xff) == SQLITE_BUSY;
}

} // namespace tolm
