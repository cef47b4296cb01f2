// The connection makes its statements here, where their class is known.

#include "drda/connection/connection.h"
#include "drda/query/statement.h"

namespace vantorel {

std::unique_ptr<BaseStatement> NrqConnection::createStatement() {
    auto statement = std::make_unique<NRQStatement>(*this);
    return succeeded(statement->postCreate()) ? std::move(statement) : nullptr;
}

} // namespace vantorel
