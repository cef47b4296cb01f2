#include "tds/readers/data_reader.h"

#include "framework/diag/errors.h"
#include "tds/types/engine_state.h"

namespace vantorel {

Status DataReader::streamLongData(ZoDataSink& /*sink*/, SQLSMALLINT /*cType*/, bool& /*isNull*/,
                                  ConverterHandle& /*converter*/) {
    return fail(Error::General);
}

TdsNetReadBuffer& DataReader::reply() const {
    return *statement_->reader;
}

} // namespace vantorel
