#include "drda/statement/execute_request.h"

#include "drda/statement/code_points.h"

namespace vantorel {
namespace {

constexpr std::uint8_t yes = 0xF1;
constexpr std::uint8_t no = 0xF0;
constexpr std::uint8_t allResultSetOptions = 0xE0;
constexpr std::uint16_t anyResultSetCount = 0xFFFF;
constexpr std::uint32_t largestCallBlock = 0x7FFF;
constexpr std::uint16_t levelCodeZeroedNames = 73;
constexpr std::uint16_t sectionWithoutParameters = 1;

} // namespace

Status DrdaExecuteStatementRequest::writeExecuteRequest(std::uint16_t* correlationId, bool moreRows, bool atomic) {
    DrdaStatementOwner* const statement = owner();
    // Statements with parameters travel with their descriptors; without any the command goes alone.
    if (atomic && statement != nullptr && !statement->usesAtomicChains()) {
        atomic = false;
    }
    const bool chainOpen = statement != nullptr && statement->atomicChainOpen();
    const bool beginAtomic = atomic && moreRows && !chainOpen && currentRow == 0;
    const bool endAtomic = atomic && !moreRows && chainOpen;
    const bool commitAfter = commitAfterStatement() && !isCall && !moreRows;

    if (beginAtomic) {
        RETURN_IF_FAILED(writeBuffer.beginDss(DssType::RequestWithoutReply, chained));
        RETURN_IF_FAILED(writeBuffer.writeObject(CodePoint::BGNATMCHN, {}));
        RETURN_IF_FAILED(writeBuffer.endDss());
        if (statement != nullptr) {
            statement->setAtomicChainOpen(true);
        }
    }
    const bool chainedCommand = beginAtomic || (commitAfterStatement() && !isCall) || moreRows || endAtomic;
    RETURN_IF_FAILED(writeBuffer.beginDss(DssType::Request, chainedCommand ? chained : noDssFlags, correlationId));
    const auto command = writeBuffer.beginObject(code(StatementCodePoint::EXCSQLSTT));
    if (isCall && package.section == 0) {
        package.fixedSection = true;
        package.section = sectionWithoutParameters;
    }
    RETURN_IF_FAILED(writePkgNamCsn(package));
    if (isCall) {
        if (!communication.profile.preparedCall) {
            const auto name = writeBuffer.beginObject(code(StatementCodePoint::PRCNAM));
            RETURN_IF_FAILED(communication.profile.levelCode == levelCodeZeroedNames
                                 ? writeBuffer.writeEbcdicName(procedureName)
                                 : writeBuffer.writeEbcdic(procedureName));
            RETURN_IF_FAILED(writeBuffer.endObject(name));
        }
        RETURN_IF_FAILED(writeBuffer.writeObject(code(StatementCodePoint::RDBCMTOK), bytesOf(&yes, 1)));
        RETURN_IF_FAILED(writeBuffer.writeObject(code(StatementCodePoint::OUTEXP), bytesOf(&no, 1)));
        const auto block = writeBuffer.beginObject(code(StatementCodePoint::QRYBLKSZ));
        RETURN_IF_FAILED(
            writeBuffer.writeInt(communication.sqlamLevel >= 7 && communication.queryBlockSize <= largestCallBlock
                                     ? communication.queryBlockSize
                                     : largestCallBlock));
        RETURN_IF_FAILED(writeBuffer.endObject(block));
        RETURN_IF_FAILED(writeBuffer.writeShortObject(code(StatementCodePoint::MAXRSLCNT), anyResultSetCount));
        RETURN_IF_FAILED(
            writeBuffer.writeObject(code(StatementCodePoint::RSLSETFLG), bytesOf(&allResultSetOptions, 1)));
    }
    RETURN_IF_FAILED(writeBuffer.endObject(command));
    RETURN_IF_FAILED(writeBuffer.endDss());

    if (endAtomic) {
        RETURN_IF_FAILED(writeBuffer.beginDss(DssType::Request, commitAfter ? chained : noDssFlags));
        RETURN_IF_FAILED(writeBuffer.writeObject(code(StatementCodePoint::ENDATMCHN), {}));
        RETURN_IF_FAILED(writeBuffer.endDss());
        statement->setAtomicChainOpen(false);
    }
    return commitAfter ? writeCommit() : Status::Ok;
}

} // namespace vantorel
