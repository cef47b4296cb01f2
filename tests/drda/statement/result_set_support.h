#pragma once

#include "drda/statement/query_request.h"

#include <cstring>
#include <string>

namespace vantorel::test {

/// Runs what was written and reads its reply.
inline Status runRequest(DrdaStatementRequest& request) {
    RETURN_IF_FAILED(request.sendAndReceive());
    return request.processReply();
}

/// Prepares the query and opens it; its result set is the request's first.
inline Status openQuery(DrdaQueryStatementRequest& query, std::u16string_view text) {
    query.commitFollows = false;
    RETURN_IF_FAILED(query.writePrepareRequest(text, true, query.prepareChain(false, false), false));
    RETURN_IF_FAILED(runRequest(query));
    query.writeBuffer.clear();
    RETURN_IF_FAILED(query.writeExecuteRequest(nullptr, false, false));
    RETURN_IF_FAILED(runRequest(query));
    return query.firstResultSet ? Status::Ok : Status::Failed;
}

/// Prepares the query with its result description and describes its parameters, which become input parameters
/// with values; the caller fills them and opens the query.
inline Status prepareQueryWithParameters(DrdaQueryStatementRequest& query, std::u16string_view text) {
    query.commitFollows = false;
    RETURN_IF_FAILED(query.writePrepareRequest(text, true, query.prepareChain(true, false), false));
    RETURN_IF_FAILED(runRequest(query));
    for (std::size_t index = 0; index < query.descriptors.size(); ++index) {
        query.descriptors[index]->parameterMode = DrdaParameterMode::Input;
        query.descriptors[index]->isNull = false;
    }
    query.writeBuffer.clear();
    return query.currentResultSet != nullptr ? Status::Ok : Status::Failed;
}

/// A number, date or time as the decoders left it in the column.
template <typename Value>
Value valueOf(const DrdaDescriptor& column) {
    Value value{};
    std::memcpy(&value, column.valueBuffer.data(), sizeof value);
    return value;
}

/// The column's bytes, from its buffer or, for a long value, its store.
inline std::string bytesOfColumn(const DrdaDescriptor& column) {
    if (column.inStore) {
        std::string value(column.storeLength, '\0');
        if (failed(column.store->read(0, ByteSpan(reinterpret_cast<std::byte*>(value.data()), value.size())))) {
            return "(unreadable store)";
        }
        return value;
    }
    const ByteView bytes = column.bufferedValue();
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace vantorel::test
