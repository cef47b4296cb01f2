// A parameter-array load that is still open when its record goes: the load stays part of the transaction, so its
// cursor goes to the connection, which finishes or aborts the load when the transaction ends and frees the cursor then.

#include "oracle/statement/load_record.h"

#include <new>

namespace vantorel {
namespace {

class HandedOverLoad final : public PendingDirectPathLoad {
public:
    explicit HandedOverLoad(std::unique_ptr<TTCStmt> cursor) : cursor_(std::move(cursor)) {}

    TTCStatus finish() override { return cursor_->finishBulkLoad(); }
    TTCStatus abort() override { return cursor_->abortBulkLoad(); }
    std::unique_ptr<TTCStmt>& cursor() override { return cursor_; }

private:
    std::unique_ptr<TTCStmt> cursor_;
};

} // namespace

OracleLoadRecord::~OracleLoadRecord() {
    if (connection == nullptr) {
        return;
    }
    connection->removePendingLoadStatement(*this);
    if (!cursor) {
        return;
    }
    if (loadStarted) {
        try {
            connection->pendingLoadCursors.reserve(connection->pendingLoadCursors.size() + 1);
            auto handed = std::make_unique<HandedOverLoad>(std::move(cursor));
            connection->pendingLoadCursors.push_back(std::move(handed));
            return;
        } catch (const std::bad_alloc&) {
            // Without room on the list the load cannot wait for the transaction: it is given up.
        }
        if (cursor) {
            ignoreOutcome(cursor->abortBulkLoad());
        }
    }
    if (cursor) {
        ignoreOutcome(connection->freeTtcCursor(cursor));
    }
}

TTCStatus OracleLoadRecord::finishLoad() {
    return cursor ? cursor->finishBulkLoad() : TTCStatus::BadState;
}

TTCStatus OracleLoadRecord::abortLoad() {
    return cursor ? cursor->abortBulkLoad() : TTCStatus::BadState;
}

void OracleLoadRecord::forgetLostSession() {
    if (connection != nullptr) {
        connection->removePendingLoadStatement(*this);
    }
    if (cursor) {
        cursor->cursorId = 0;
        cursor.reset();
    }
    loadStarted = false;
}

} // namespace vantorel
