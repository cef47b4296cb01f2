/*
 * Exchanges a request chain for its reply and walks the reply object by object, then writes the
 * package names that requests carry. The loop in processReply opens each object and passes it to
 * the virtual processReplyObject, whose handlers answer less by their status than through shared
 * state: errorSeen for an error, continueReply to stop, and the walk for entering an object or
 * changing to a new reply. A handler that returns a failure ends the loop at once, while one that
 * only sets errorSeen lets the following objects be read. The chain must be written before
 * sendAndReceive, and processReply comes after it.
 */
#include "drda/session/request.h"

#include "drda/session/messages.h"
#include "drda/session/socket.h"
#include "drda/wire/ebcdic.h"
#include "support/errors/errors.h"

#include <cstdio>
#include <string>

namespace vantorel {
namespace {

constexpr std::size_t messageTextLimit = 32672;

// Gives upper-case digits without prefix or leading zeros, so 0x2F becomes "2F". The buffer has
// room for seven digits; the callers pass one or two bytes, which need four at most.
std::string hexText(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

/// The message of a SYNERRCD code.
DrdaSessionMessage syntaxMessage(std::uint8_t code) {
    if (code >= 1 && code <= 6) {
        return DrdaSessionMessage::SyntaxErrorAt;
    }
    if (code >= 7 && code <= 11) {
        return DrdaSessionMessage::SyntaxObjectError;
    }
    if (code >= 12 && code <= 27) {
        // Code 20, for example, gives 1223 + 20 - 12 = 1231.
        return static_cast<DrdaSessionMessage>(static_cast<std::int32_t>(DrdaSessionMessage::SyntaxCodeFirst) + code -
                                               12);
    }
    // Codes 0 and 28 and those above 29 have no message of their own and share SyntaxOther.
    return code == 29 ? DrdaSessionMessage::SyntaxObjectMissing : DrdaSessionMessage::SyntaxOther;
}

} // namespace

// The package keeps its own copies of the three names, so a later change of the communication's
// names does not reach a request that already exists.
DrdaRequest::DrdaRequest(DrdaCommunication& communicationIn, DrdaNetReadBuffer* readBufferIn,
                         DrdaNetWriteBuffer* writeBufferIn)
    : communication(communicationIn), readBuffer(readBufferIn != nullptr ? *readBufferIn : communicationIn.readBuffer),
      writeBuffer(writeBufferIn != nullptr ? *writeBufferIn : communicationIn.writeBuffer) {
    package.setNames(communication.databaseName, communication.packageCollection, communication.packageName);
}

DrdaRequest::~DrdaRequest() = default;

Status DrdaRequest::sendAndReceive(ReplyWait wait, bool* noData, bool secret) {
    RETURN_IF_FAILED(writeBuffer.sendRequest(true, &readBuffer, secret));
    return readBuffer.receiveReply(wait, noData);
}

// Handles the objects in the read buffer until it is empty or a handler clears continueReply. An
// error that was only marked does not stop the walk, so the diagnostics behind it are still
// collected.
Status DrdaRequest::processReply() {
    bool errorFound = false;
    walk_.startReply();
    continueReply = true;
    while (continueReply && !readBuffer.atEnd()) {
        DrdaObjectHeader header;
        RETURN_IF_FAILED(readBuffer.readObjectHeader(header));
        continueReply = true;
        // Cleared for each object and gathered in errorFound after the handler, so a handler can
        // withdraw its own error without hiding that of an earlier object. After the loop the flag
        // speaks only for the last object.
        errorSeen = false;
        walk_.startObject();
        readBuffer.enterObject(header);
        RETURN_IF_FAILED(processReplyObject(header));
        errorFound = errorFound || errorSeen;
        switch (walk_.next()) {
        // The header at hand describes the old reply, so its end must not be used for a skip in
        // the new one. The jump goes to the loop's condition: the new reply is read only while
        // continueReply is still set.
        case ReplyWalk::Next::ReadNewReply:
            // Nothing of the old reply is left to finish.
            continue;
        case ReplyWalk::Next::PassObject:
            if (readBuffer.position() < header.end) {
                RETURN_IF_FAILED(readBuffer.skipTo(header.end));
            }
            break;
        // The position stays at the object's first parameter, which the next turn reads as an
        // object with a header of its own.
        case ReplyWalk::Next::EnterObject:
            break;
        }
        readBuffer.leaveFinishedObjects();
    }
    // While rows keep their errors, a failed row still gives Ok here, but a failed statement or
    // chained commit gives Failed in either case.
    return (errorFound && !perRowErrors) || walk_.statementFailed() ? Status::Failed : Status::Ok;
}

// Makes at most one further round trip, and only when the buffer is fully read. If some bytes are
// left but fewer than count, the value is cut short, which is a protocol error; so is a new reply
// that still brings too few.
Status DrdaRequest::ensureReplyBytes(std::uint64_t count) {
    if (readBuffer.available() >= count) {
        return Status::Ok;
    }
    if (readBuffer.atEnd()) {
        RETURN_IF_FAILED(requestMoreReply());
        RETURN_IF_FAILED(sendAndReceive());
        RETURN_IF_FAILED(processReply());
        if (readBuffer.available() >= count) {
            return Status::Ok;
        }
    }
    return readBuffer.protocolError();
}

Status DrdaRequest::requestMoreReply() {
    return fail(DrdaSessionMessage::NoMoreReply);
}

Status DrdaRequest::reexecute() {
    return fail(DrdaSessionMessage::NoMoreReply);
}

// The status ends processReply at once, unlike reportError, after which the loop goes on. The
// outcome of the skip is dropped because the call fails anyway.
Status DrdaRequest::unexpected(const DrdaObjectHeader& header) {
    ignoreOutcome(fail(DrdaSessionMessage::UnexpectedReply, drdaCodePointName(header.codePoint)));
    errorSeen = true;
    continueReply = false;
    ignoreOutcome(skip(header));
    return Status::Failed;
}

Status DrdaRequest::readCodePoint(std::uint16_t& codePoint) {
    return readBuffer.readUShort(codePoint);
}

Status DrdaRequest::processReplyObject(const DrdaObjectHeader& header) {
    switch (static_cast<CodePoint>(header.codePoint)) {
    case CodePoint::USRID:
    case CodePoint::PKGDFTCST:
    case CodePoint::CMDCMPRM:
    case CodePoint::SRVLST:
    case CodePoint::RDBNAM:
    case CodePoint::RDBNAM_ALIAS:
    case CodePoint::PKGNAMCT:
    case CodePoint::PKGNAMCSN:
    case CodePoint::SQLERRRM:
    case CodePoint::CRRTKN:
    case CodePoint::RDBAFLRM:
        // Nothing here uses these values. A derived request that needs one must take its code
        // point before it passes the object on to this method.
        return skip(header);
    case CodePoint::ACCRDBRM:
    case CodePoint::EXCSATRD:
    case CodePoint::ACCSECRD:
    case CodePoint::ENDUOWRM:
    case CodePoint::ENDQRYRM:
    case CodePoint::SQLDTARD:
    case CodePoint::SECCHKRM:
    case CodePoint::RSLSETRM:
        // The parameters come back through this same virtual method, so a derived request sees
        // them before this switch does.
        return descend();
    case CodePoint::MGRLVLOVR:
        return readManagerLevelOverride(header);
    case CodePoint::RDBNACRM:
        ignoreOutcome(fail(DrdaSessionMessage::DatabaseNotAccessed, communication.databaseName));
        errorSeen = true;
        continueReply = false;
        return skip(header);
    case CodePoint::PRCCNVRM:
        return walkConversationError(header);
    case CodePoint::CMMRQSRM:
        // The commitment request is only passed over: the SQLCA behind it tells whether anything failed.
        return skip(header);
    case CodePoint::SQLCARD:
        return processSqlcard(header);
    case CodePoint::SVRCOD:
        return readBuffer.skipBytes(2);
    case CodePoint::DSCINVRM:
        RETURN_IF_FAILED(reportError(header, DrdaSessionMessage::InvalidDescription));
        // With errors kept row by row, the marked error alone would let processReply end with Ok,
        // so the failure is returned directly.
        return perRowErrors ? Status::Failed : Status::Ok;
    case CodePoint::SYNTAXRM:
        return walkSyntaxError(header);
    case CodePoint::ABNUOWRM:
        return reportError(header, DrdaSessionMessage::AbnormalEndOfUnitOfWork);
    case CodePoint::DTAMCHRM:
        return reportError(header, DrdaSessionMessage::DataMismatch);
    case CodePoint::TYPDEFNAM:
        return readTypeDefinitionName(header);
    case CodePoint::MGRLVLRM:
        return reportError(header, DrdaSessionMessage::ManagerLevelNotSupported);
    case CodePoint::CMDNSPRM:
        return reportError(header, DrdaSessionMessage::CommandNotSupported);
    case CodePoint::PRMNSPRM:
        return walkParameterNotSupported(header);
    case CodePoint::RDBNFNRM:
        return reportError(header, DrdaSessionMessage::DatabaseNotFound, communication.databaseName);
    case CodePoint::AGNPRMRM:
        return refuseAgent(header);
    case CodePoint::VALNSPRM:
        return walkValueNotSupported(header);
    case CodePoint::SRVDGN:
        return readServerDiagnostic(header);
    case CodePoint::RSCLMTRM:
        return walkResourceLimit(header);
    case CodePoint::OBJNSPRM:
        return reportError(header, DrdaSessionMessage::ObjectNotSupported);
    case CodePoint::CMDCHKRM:
        return reportError(header, DrdaSessionMessage::CommandCheck);
    case CodePoint::MGRDEPRM:
        return reportError(header, DrdaSessionMessage::ManagerDependency);
    case CodePoint::QRYINSID:
        return readQueryInstance(header);
    case CodePoint::CMDATHRM:
        return reportError(header, DrdaSessionMessage::CommandNotAuthorized);
    case CodePoint::CMDVLTRM:
        // The server refused the command, so it did not run.
        return reportError(header, DrdaSessionMessage::UnexpectedReply, drdaCodePointName(header.codePoint));
    case CodePoint::TRGNSPRM:
        return reportError(header, DrdaSessionMessage::TargetNotSupported);
    case CodePoint::RDBATHRM:
        return reportError(header, DrdaSessionMessage::DatabaseAccessRefused);
    case CodePoint::VRSNAM:
    case CodePoint::EXTRA_QUERY_ATTRIBUTE:
    case CodePoint::EXTRA_REPLY_PARAMETER:
    case CodePoint::QRYATTRIBUTE:
        return skip(header);
    default:
        return unexpected(header);
    }
}

// Only an override for SQLAM matters. For another manager the level is left unread, and the reply
// loop passes over it.
Status DrdaRequest::readManagerLevelOverride(const DrdaObjectHeader&) {
    std::uint16_t manager = 0;
    RETURN_IF_FAILED(readCodePoint(manager));
    if (manager == codePointValue(CodePoint::SQLAM)) {
        std::uint16_t level = 0;
        RETURN_IF_FAILED(readBuffer.readUShort(level));
        readBuffer.sqlamLevel = communication.sqlamLevel;
        readBuffer.overrideSqlamLevel = level;
    }
    return Status::Ok;
}

Status DrdaRequest::walkConversationError(const DrdaObjectHeader& header) {
    // Set before the walk, so the reply counts as an error even when no code follows.
    errorSeen = true;
    return walkParameters(header, [&](const DrdaObjectHeader& parameter) -> Status {
        if (parameter.is(CodePoint::PRCCNVCD) && parameter.dataLength() >= 1) {
            std::uint8_t code = 0;
            RETURN_IF_FAILED(readBuffer.readByte(code));
            ignoreOutcome(fail(DrdaSessionMessage::ConversationProtocolError, hexText(code)));
        }
        return Status::Ok;
    });
}

Status DrdaRequest::walkSyntaxError(const DrdaObjectHeader& header) {
    return walkParameters(header, [&](const DrdaObjectHeader& parameter) -> Status {
        if (parameter.is(CodePoint::SYNERRCD) && parameter.dataLength() >= 1) {
            std::uint8_t code = 0;
            RETURN_IF_FAILED(readBuffer.readByte(code));
            const DrdaSessionMessage message = syntaxMessage(code);
            if (message == DrdaSessionMessage::SyntaxErrorAt) {
                ignoreOutcome(fail(message, static_cast<std::uint32_t>(codePointValue(CodePoint::SYNERRCD)),
                                   static_cast<std::uint32_t>(code)));
            } else {
                ignoreOutcome(fail(message, static_cast<std::uint32_t>(code)));
            }
            errorSeen = true;
        }
        return Status::Ok;
    });
}

Status DrdaRequest::walkParameterNotSupported(const DrdaObjectHeader& header) {
    errorSeen = true;
    return walkParameters(header, [&](const DrdaObjectHeader& parameter) -> Status {
        // The length check keeps the two-byte read inside the parameter; a shorter one is skipped
        // without a message.
        if (parameter.is(CodePoint::CODPNT) && parameter.dataLength() >= 2) {
            std::uint16_t codePoint = 0;
            RETURN_IF_FAILED(readCodePoint(codePoint));
            ignoreOutcome(fail(DrdaSessionMessage::ParameterNotSupported, hexText(codePoint)));
        }
        return Status::Ok;
    });
}

// Has a loop of its own instead of walkParameters, because a repeated logon replaces the reply in
// the read buffer: walkParameters would then still skip to the end of a parameter of the old one.
Status DrdaRequest::walkValueNotSupported(const DrdaObjectHeader& header) {
    errorSeen = true;
    while (readBuffer.position() < header.end) {
        DrdaObjectHeader parameter;
        RETURN_IF_FAILED(readBuffer.readObjectHeader(parameter));
        if (parameter.is(CodePoint::CODPNT) && parameter.dataLength() >= 2) {
            std::uint16_t codePoint = 0;
            RETURN_IF_FAILED(readCodePoint(codePoint));
            if (codePoint == codePointValue(CodePoint::CCSIDSBC)) {
                // The old object is finished before the logon, since its positions mean nothing
                // once another reply is in the buffer.
                RETURN_IF_FAILED(readBuffer.skipTo(header.end));
                if (succeeded(reloginWithUtf8())) {
                    // The refusal is settled by the new logon, so it must not fail the reply.
                    errorSeen = false;
                    return Status::Ok;
                }
                return fail(DrdaSessionMessage::CcsidRefused,
                            static_cast<std::uint32_t>(communication.singleByteCcsid));
            }
            if (codePoint == codePointValue(CodePoint::PKGNAMCT)) {
                ignoreOutcome(fail(DrdaSessionMessage::PackageTokenRefused));
            } else if (codePoint != 0) {
                // A code point of 0 names nothing to report, but the error stays marked.
                ignoreOutcome(fail(DrdaSessionMessage::ConversationProtocolError, hexText(codePoint)));
            }
        }
        RETURN_IF_FAILED(readBuffer.skipTo(parameter.end));
    }
    return Status::Ok;
}

Status DrdaRequest::walkResourceLimit(const DrdaObjectHeader& header) {
    errorSeen = true;
    return walkParameters(header, [&](const DrdaObjectHeader& parameter) -> Status {
        // Each of the two parameters posts a message of its own when present. Text beyond the
        // limit is left unread, and walkParameters skips it.
        if (parameter.is(CodePoint::RSCNAM) || parameter.is(CodePoint::SRVDGN)) {
            std::string text;
            RETURN_IF_FAILED(readBuffer.readText(
                ddmNameCcsid, windowsLatinCcsid,
                static_cast<std::size_t>(std::min<std::uint64_t>(parameter.dataLength(), messageTextLimit)), text));
            ignoreOutcome(fail(DrdaSessionMessage::ResourceLimit, text));
        }
        return Status::Ok;
    });
}

// The name is kept on the communication, beyond this request. The number order changes at this
// point of the walk, so the object must be handled before the numbers behind it are read.
Status DrdaRequest::readTypeDefinitionName(const DrdaObjectHeader& header) {
    RETURN_IF_FAILED(readBuffer.readTextAsUtf16(ddmNameCcsid, static_cast<std::size_t>(header.dataLength()),
                                                communication.typeDefinitionName));
    readBuffer.setReplyNumberOrder(numberOrderOfTypeDefinition(communication.typeDefinitionName));
    return Status::Ok;
}

Status DrdaRequest::readServerDiagnostic(const DrdaObjectHeader& header) {
    const auto count = static_cast<std::size_t>(header.dataLength());
    std::string text;
    RETURN_IF_FAILED(readBuffer.readText(ddmNameCcsid, windowsLatinCcsid, count, text));
    // Keeps at most 32671 bytes and replaces the text of an earlier diagnostic; no message is
    // posted here.
    messageText = text.substr(0, messageTextLimit - 1);
    return Status::Ok;
}

Status DrdaRequest::readQueryInstance(const DrdaObjectHeader& header) {
    // An identifier of 70 bytes would be kept as its first 64, and the loop would skip the other
    // 6. The length is stored only after a successful read.
    const auto count =
        static_cast<std::size_t>(std::min<std::uint64_t>(header.dataLength(), package.queryInstance.size()));
    RETURN_IF_FAILED(readBuffer.readBytes(ByteSpan(package.queryInstance).first(count)));
    package.queryInstanceLength = count;
    return Status::Ok;
}

// Returns Ok although the connection is closed: the marked error reports the refusal, while the
// loop can still go through the reply bytes already received.
Status DrdaRequest::refuseAgent(const DrdaObjectHeader& header) {
    ignoreOutcome(skip(header));
    postMessage(ErrorType::Error, DrdaSessionMessage::AgentPermanentError, {}).setSqlState(SqlState::LinkFailure);
    errorSeen = true;
    communication.socket.close();
    return Status::Ok;
}

Status DrdaRequest::processSqlcard(const DrdaObjectHeader& header) {
    // Without a chained commit the optional is empty and equals no correlation id, so the SQLCA
    // counts as the statement's.
    const SqlcaScope scope = commitCorrelationId == header.correlationId ? SqlcaScope::Commit : SqlcaScope::Statement;
    RETURN_IF_FAILED(readSqlcard(&errorSeen, nullptr, scope));
    // In request mode 0 the walk stops at a row count that was not yet reported: with rowCount 5
    // and rowCountReported false, the rest of the reply stays unread in the buffer.
    continueReply = requestMode != 0 || rowCount == 0 || rowCountReported;
    return Status::Ok;
}

Status DrdaRequest::writePackageObject(CodePoint codePoint, DrdaPkgNamCsn& name, bool withSection, bool withToken) {
    ByteView encoding;
    // Encoded before the object is begun, so a name that cannot be converted leaves no
    // half-written object in the chain.
    RETURN_IF_FAILED(name.encode(writeBuffer, communication.parameterCcsid, encoding));
    const auto start = writeBuffer.beginObject(codePoint);
    RETURN_IF_FAILED(
        writeBuffer.writeBytes(withToken ? encoding : encoding.first(encoding.size() - DrdaPkgNamCsn::tokenSize)));
    if (withSection) {
        RETURN_IF_FAILED(writeBuffer.writeShort(name.section));
    }
    return writeBuffer.endObject(start);
}

// Sections are taken from the back of the pool, and a 0 there counts as an empty pool. The section
// stays in the name, so writing it again uses the same one; nothing here gives it back.
Status DrdaRequest::writePkgNamCsn(DrdaPkgNamCsn& name) {
    if (name.section == 0) {
        if (communication.freeSections.empty() || communication.freeSections.back() == 0) {
            return fail(DrdaSessionMessage::NoFreeSection);
        }
        name.section = communication.freeSections.back();
        communication.freeSections.pop_back();
    }
    return writePackageObject(CodePoint::PKGNAMCSN, name, true, true);
}

Status DrdaRequest::writePkgNamCt(DrdaPkgNamCsn& name) {
    return writePackageObject(CodePoint::PKGNAMCT, name, false, true);
}

// Writes the names alone, whereas writePkgNamCt adds the token and writePkgNamCsn both token and
// section; all three share the cached encoding.
Status DrdaRequest::writePkgNam(DrdaPkgNamCsn& name) {
    return writePackageObject(CodePoint::PKGNAM, name, false, false);
}

} // namespace vantorel
