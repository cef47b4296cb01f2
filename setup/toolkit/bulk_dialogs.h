#pragma once

// The three dialogs of a notebook's Bulk tab: load a table from a file, verify a file against a table, export a
// table. Each is built anew for each notebook, shows the settings each time it opens, and runs its operation on the
// data source as the notebook's fields stand, without saving it.

// Ours before any X header, which defines Status as a macro.
#include "setup/common/bulk_operations.h"
#include "support/base/status.h"

#include <X11/Intrinsic.h>

#include <functional>
#include <memory>
#include <string>

namespace vantorel {

struct BulkDialogSource {
    /// The connection string of the data source as the notebook's fields stand; false when it cannot be made.
    std::function<bool(std::string&)> connectionString;
    std::string driverLibraryPath;
    std::string driverName;
    /// The help topics of the three dialogs, in the order load, verify, export.
    std::string_view helpTopics[3];
    /// The title messages of the three dialogs.
    std::int32_t titles[3];
};

class BulkDialogs {
public:
    BulkDialogs(Widget parent, BulkSettings& settings, BulkDialogSource source);
    ~BulkDialogs();

    BulkDialogs(const BulkDialogs&) = delete;
    BulkDialogs& operator=(const BulkDialogs&) = delete;

    /// Shows the dialog of the operation, building it on first use.
    void show(BulkOperation operation);

    struct Dialog;

private:
    Widget parent_;
    BulkSettings& settings_;
    BulkDialogSource source_;
    std::unique_ptr<Dialog> dialogs_[3];
};

} // namespace vantorel
