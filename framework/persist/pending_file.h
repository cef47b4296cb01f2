#pragma once

#include "support/os/file.h"

#include <string>
#include <string_view>

namespace vantorel {

/// A new file that is written under a temporary name and replaces its target only when it is complete. Until then
/// the destructor deletes it.
class PendingFile {
public:
    PendingFile() = default;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile() { discard(); }

    /// Fails when the file exists.
    Status create(std::u16string_view temporaryName);
    /// Buffered: a failure may show only in a later write, or in `close`.
    Status write(std::string_view text);
    /// Does nothing to a file that is not open.
    Status close();
    /// Renames the closed file over the target, in one step.
    Status moveTo(std::u16string_view target);
    /// Deletes the file unless it was moved. It posts nothing.
    void discard();

private:
    Status flush();

    OsFile file_;
    std::string buffer_;
    bool exists_ = false;
};

} // namespace vantorel
