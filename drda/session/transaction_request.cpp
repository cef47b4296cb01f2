/*
 * Ends a unit of work by sending one commit or rollback object in a DSS of its own, then takes the
 * disposition from the server's reply and passes it to the owner of the connection, leaving other
 * reply objects to `DrdaRequest`.
 */
#include "drda/session/transaction_request.h"

namespace vantorel {
namespace {

constexpr std::uint8_t rolledBack = 2;

} // namespace

Status DrdaTransactionRequest::sendEndUnitOfWork(UnitOfWorkEnd end) {
    writeBuffer.clear();
    readBuffer.clear();
    RETURN_IF_FAILED(writeBuffer.beginDss(DssType::Request, noDssFlags));
    const auto start = writeBuffer.beginObject(end == UnitOfWorkEnd::Commit ? CodePoint::RDBCMM : CodePoint::RDBRLLBCK);
    RETURN_IF_FAILED(writeBuffer.endObject(start));
    RETURN_IF_FAILED(writeBuffer.endDss());
    return sendAndReceive();
}

Status DrdaTransactionRequest::processReplyObject(const DrdaObjectHeader& header) {
    if (header.is(CodePoint::UOWDSP)) {
        RETURN_IF_FAILED(readBuffer.readByte(disposition));
        // The flag comes from the server's byte, not from what was requested, so a commit answered
        // with disposition 2 is reported as a rollback.
        if (communication.owner != nullptr) {
            communication.owner->onUnitOfWorkEnded(disposition == rolledBack);
        }
        return Status::Ok;
    }
    return DrdaRequest::processReplyObject(header);
}

} // namespace vantorel
