// The connection makes its statements here, where their class is known.

#include "tds/connection/connection.h"
#include "tds/statement/statement.h"

namespace vantorel {

std::unique_ptr<BaseStatement> SswpConnection::createStatement() {
    auto statement = std::make_unique<SswpStatement>(*this, *this);
    return succeeded(statement->postCreate()) ? std::move(statement) : nullptr;
}

} // namespace vantorel
