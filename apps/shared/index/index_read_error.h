// What a read of the index can fail with: SQLite's own result code (busy,
// cannot open, not a database, no such table ...) and its message. The
// reader passes it on unchanged; it never retries.
#pragma once

#include <expected>
#include <string>

namespace tolm {

struct IndexReadError {
    int code = 0;         // SQLite's extended result code
    std::string message{};  // SQLite's message, with what was being done

    bool isBusy() const;
    // The database layer failed to read or write the file (SQLite's I/O
    // error or full disk): on a full data disk, the full disk is why.
    bool isStorageFailure() const;
    bool operator==(const IndexReadError &) const = default;
};

template <typename T>
using IndexResult = std::expected<T, IndexReadError>;

} // namespace tolm
