// The connection makes its statements here, where their class is known.

#include "oracle/connection/connection.h"
#include "oracle/statement/statement.h"

namespace vantorel {

std::unique_ptr<BaseStatement> Or8Connection::createStatement() {
    auto statement = std::make_unique<Or8Statement>(*this);
    return succeeded(statement->postCreate()) ? std::move(statement) : nullptr;
}

} // namespace vantorel
