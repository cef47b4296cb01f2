/*
 * Encodes the binding of an SQL package as DRDA commands, leaving out or reshaping parameters
 * according to the server profile and the SQLAM level. The constructor fixes the collection,
 * version and consistency token, and `setPackageName` must come before `writeBeginBind`, which
 * reads the isolation level out of the name. After that come one `writeBindStatement` per section
 * and then `writeEndBind`, all sharing the inherited `package` object, so the name must not change
 * in between. Replies go through `processReplyObject`, which turns the two bind-state refusals
 * into driver messages and leaves other unknown objects to the base class.
 */
#include "drda/packages/bind_request.h"

#include "drda/packages/messages.h"
#include "drda/statement/descriptor.h"
#include "drda/wire/ccsid_text.h"
#include "support/text/characters.h"

namespace vantorel {
namespace {

/// RDBNAM and DFTRDBCOL are at least this wide, filled with EBCDIC blanks.
constexpr std::size_t nameFieldWidth = 18;

/// The code-point values of the bind options that every bind sends.
enum class BindOption : std::uint16_t {
    ExistenceChecksAsWarnings = 0x241C, ///< BNDCHKEXS
    CreateWhenErrorFree = 0x2422,       ///< BNDCRTCTL
    ExplainNone = 0x243A,               ///< BNDEXPOPT
    AuthorityOfRequester = 0x2425,      ///< PKGATHOPT
    SystemDefaultCcsids = 0x2432,       ///< PKGDFTCST
    Replace = 0x241F,                   ///< PKGRPLOPT
    NoReplace = 0x2420,
    ForceSingleRowFetch = 0x2417, ///< QRYBLKCTL
    IsoDates = 0x2429,            ///< STTDATFMT
    PeriodDecimal = 0x243C,       ///< STTDECDEL
    QuoteStrings = 0x2426,        ///< STTSTRDEL
    IsoTimes = 0x242E,            ///< STTTIMFMT
};

// A scoped enumeration does not convert by itself, and `writeOption` takes the bare 16-bit value.
constexpr std::uint16_t optionValue(BindOption option) {
    return static_cast<std::uint16_t>(option);
}

constexpr std::uint16_t decimalPrecision = 31;
constexpr std::uint16_t degreeOfParallelism = 1;

/// The PKGISOLVL value of each isolation letter, in the order in which the letters are tried.
struct IsolationLevel {
    char16_t letter;
    std::uint16_t value;
};

// Upper-case letters only. `setPackageName` does not change the case of the name, so a lower-case
// letter ends in `UnknownIsolationLetter`.
constexpr IsolationLevel isolationLevels[] = {
    {u'N', 0x2445}, {u'S', 0x2444}, {u'U', 0x2441}, {u'R', 0x2443}, {u'C', 0x2442},
};

// Counted from zero: in a package name such as ABCS01 the letter is S, which gives 0x2444.
constexpr std::size_t isolationLetterPosition = 3;

/// The one-byte option of SQLAM level 7 and above.
constexpr std::uint8_t hostraLevelOption = 0xF1;
constexpr std::uint8_t otherLevelOption = 0xF3;
constexpr std::uint16_t firstLevelOptionSqlam = 7;
constexpr std::uint16_t firstVersionSqlam = 6;

/// DFTRDBCOL is left out on Midra V5R1, and upper-cased up to the level code of Linux, UNIX and Windows 7.
constexpr std::uint16_t midraV5R1Level = 11;

constexpr std::uint16_t firstLongTextSqlam = 7;
constexpr std::uint8_t textPrefix = 0x00;
constexpr std::uint8_t textSuffix = 0xFF;

// The host variables of SQLSTTVRB.
constexpr std::uint16_t descriptorType = 386;
// Announced for each host variable that is not of type 386, whatever length its descriptor holds.
constexpr std::uint64_t nameLength = 44;
constexpr std::uint16_t firstLongLengthSqlam = 6;
constexpr std::uint16_t firstReservedFieldSqlam = 9;
constexpr std::size_t reservedFieldSize = 8;
constexpr std::size_t trailingZeroSize = 4;
constexpr std::uint8_t variableEnd = 0xFF;

// Works on a copy because `strUpper` changes its argument in place. Cutting first means that the
// dropped tail is never converted.
std::u16string limitedUpper(std::u16string_view text) {
    std::u16string result(text.substr(0, DrdaPkgNamCsn::nameLimit));
    strUpper(result);
    return result;
}

} // namespace

// The package object receives the cut and upper-cased `collection_`, not the argument, so both
// always agree. Its identifier stays empty until `setPackageName` is called.
DrdaBindRequest::DrdaBindRequest(DrdaCommunication& communicationIn, std::u16string_view collection,
                                 std::optional<std::u16string> qualifier, std::optional<std::u16string> owner,
                                 std::u16string_view version, bool replace)
    : DrdaRequest(communicationIn), collection_(limitedUpper(collection)), qualifier_(std::move(qualifier)),
      owner_(std::move(owner)), version_(version), replace_(replace) {
    package.setNames(communication.databaseName, collection_, u"");
    package.setConsistencyToken("ODBC4NRQ");
    package.section = 1;
}

DrdaBindRequest::~DrdaBindRequest() = default;

// Running out of memory is reported as a status, and `package` then keeps its former identifier
// because the second step is not reached. A longer name is cut without an error, and its case is
// kept.
Status DrdaBindRequest::setPackageName(std::u16string_view name) {
    RETURN_IF_FAILED(catchOutOfMemory([&] { packageName_.assign(name.substr(0, DrdaPkgNamCsn::nameLimit)); }));
    package.setNames(communication.databaseName, collection_, packageName_);
    return Status::Ok;
}

// A database name of 6 characters goes out with 12 blanks behind it to fill the 18; a longer one
// keeps its full length.
Status DrdaBindRequest::writeDatabaseName() {
    return writeBuffer.writeEbcdicObject(CodePoint::RDBNAM, communication.databaseName, nameFieldWidth);
}

Status DrdaBindRequest::writeOption(CodePoint parameter, std::uint16_t value) {
    return writeBuffer.writeShortObject(parameter, value);
}

// Writes `value` on success only. A name of fewer than four characters has no letter to test and
// fails with the same message as an unknown letter.
Status DrdaBindRequest::isolationOption(std::uint16_t& value) {
    if (packageName_.size() > isolationLetterPosition) {
        const char16_t letter = packageName_[isolationLetterPosition];
        for (const IsolationLevel& level : isolationLevels) {
            if (level.letter == letter) {
                value = level.value;
                return Status::Ok;
            }
        }
    }
    return fail(NrqPackageMessage::UnknownIsolationLetter, packageName_);
}

// Writes the whole command as a single request DSS. Nothing is chained to it, since the bind
// options are all parameters inside the BGNBND object.
Status DrdaBindRequest::writeBeginBind() {
    const ServerProfile& profile = communication.profile;
    RETURN_IF_FAILED(writeBuffer.beginDss(DssType::Request, noDssFlags));
    const auto command = writeBuffer.beginObject(CodePoint::BGNBND);
    RETURN_IF_FAILED(writeDatabaseName());
    RETURN_IF_FAILED(writePkgNamCt(package));
    // Both version parameters name the same version: the first is the one being bound, and the
    // second, sent only when replacing, is the one it takes over from.
    if (profile.isHostra() && communication.sqlamLevel >= firstVersionSqlam) {
        RETURN_IF_FAILED(writeBuffer.writeEbcdicObject(CodePoint::VRSNAM, version_));
        if (replace_) {
            RETURN_IF_FAILED(writeBuffer.writeEbcdicObject(CodePoint::PKGRPLVRS, version_));
        }
    }
    using enum BindOption;
    RETURN_IF_FAILED(writeOption(CodePoint::BNDCHKEXS, optionValue(ExistenceChecksAsWarnings)));
    RETURN_IF_FAILED(writeOption(CodePoint::BNDCRTCTL, optionValue(CreateWhenErrorFree)));
    RETURN_IF_FAILED(writeOption(CodePoint::BNDEXPOPT, optionValue(ExplainNone)));
    if (!profile.isMidra()) {
        RETURN_IF_FAILED(writeOption(CodePoint::DECPRC, decimalPrecision));
    }
    // Hostra servers and the V5R1 level never receive the default collection, even when the caller
    // supplied a qualifier.
    if (qualifier_ && !profile.isHostra() && profile.levelCode != midraV5R1Level) {
        // A copy, so that `qualifier_` keeps the caller's spelling when an older level needs upper
        // case.
        std::u16string qualifier = *qualifier_;
        if (profile.levelCode <= ServerProfile::luwVersion7Level) {
            strUpper(qualifier);
        }
        // The whole name, padded to the standard width when shorter, behind its true length: a long default
        // collection is neither cut nor announced at the standard width.
        RETURN_IF_FAILED(writeBuffer.writeEbcdicObject(CodePoint::DFTRDBCOL, qualifier, nameFieldWidth));
    }
    RETURN_IF_FAILED(writeOption(CodePoint::DGRIOPRL, degreeOfParallelism));
    RETURN_IF_FAILED(writeOption(CodePoint::PKGATHOPT, optionValue(AuthorityOfRequester)));
    RETURN_IF_FAILED(writeOption(CodePoint::PKGDFTCST, optionValue(SystemDefaultCcsids)));
    // Determined while the command is being written, so a name with an unknown letter fails here
    // with the command still open in the buffer.
    std::uint16_t isolation = 0;
    RETURN_IF_FAILED(isolationOption(isolation));
    RETURN_IF_FAILED(writeOption(CodePoint::PKGISOLVL, isolation));
    // Sent in both cases, unlike PKGRPLVRS, because the server is told explicitly when an existing
    // package must not be replaced.
    RETURN_IF_FAILED(writeOption(CodePoint::PKGRPLOPT, optionValue(replace_ ? Replace : NoReplace)));
    if (owner_) {
        RETURN_IF_FAILED(writeBuffer.writeEbcdicObject(CodePoint::PKGOWNID, *owner_));
    }
    RETURN_IF_FAILED(writeOption(CodePoint::QRYBLKCTL, optionValue(ForceSingleRowFetch)));
    RETURN_IF_FAILED(writeOption(CodePoint::STTDATFMT, optionValue(IsoDates)));
    RETURN_IF_FAILED(writeOption(CodePoint::STTDECDEL, optionValue(PeriodDecimal)));
    RETURN_IF_FAILED(writeOption(CodePoint::STTSTRDEL, optionValue(QuoteStrings)));
    RETURN_IF_FAILED(writeOption(CodePoint::STTTIMFMT, optionValue(IsoTimes)));
    // The option is a single byte and so goes through `writeObject`, not through `writeOption`,
    // which writes 16-bit values.
    if (communication.sqlamLevel >= firstLevelOptionSqlam) {
        const std::uint8_t option = profile.isHostra() ? hostraLevelOption : otherLevelOption;
        RETURN_IF_FAILED(writeBuffer.writeObject(CodePoint::BIND_LEVEL_OPTION, bytesOf(&option, 1)));
    }
    // The object has to be closed before the DSS that encloses it.
    RETURN_IF_FAILED(writeBuffer.endObject(command));
    return writeBuffer.endDss();
}

Status DrdaBindRequest::writeBindStatement(std::u16string_view text, std::uint16_t section,
                                           std::span<const DrdaDescriptor* const> hostVariables) {
    package.section = section;
    // Chained with the same correlation because the statement text follows in a DSS of its own
    // that belongs to this command.
    RETURN_IF_FAILED(writeBuffer.beginDss(DssType::Request, chainedSameCorrelation));
    const auto command = writeBuffer.beginObject(CodePoint::BNDSQLSTT);
    RETURN_IF_FAILED(writeDatabaseName());
    RETURN_IF_FAILED(writePkgNamCsn(package));
    // The section number goes out a second time as the statement number, so the two are always
    // equal.
    const auto number = writeBuffer.beginObject(CodePoint::SQLSTTNBR);
    RETURN_IF_FAILED(writeBuffer.writeInt(section));
    RETURN_IF_FAILED(writeBuffer.endObject(number));
    RETURN_IF_FAILED(writeBuffer.endObject(command));
    RETURN_IF_FAILED(writeBuffer.endDss());

    const bool encryptedType = communication.securityMechanism == SecurityMechanism::EncryptedUserIdPasswordData;
    // The chain flag depends on whether a DSS with variables follows. It must agree with the early
    // return further down: a chained DSS with nothing behind it would leave the server waiting.
    RETURN_IF_FAILED(writeBuffer.beginDss(encryptedType ? DssType::EncryptedObject : DssType::Object,
                                          hostVariables.empty() ? noDssFlags : chainedSameCorrelation));
    // Taken before the SQLSTT object is opened, so the range handed to the cipher includes the
    // object's header as well as its text.
    const auto objectStart = writeBuffer.position();
    const auto statement = writeBuffer.beginObject(CodePoint::SQLSTT);
    // From level 7 the text travels as UTF-8 between the prefix and suffix bytes; lower levels
    // take the mixed and single-byte form.
    if (communication.sqlamLevel >= firstLongTextSqlam) {
        RETURN_IF_FAILED(writeBuffer.writeByte(textPrefix));
        RETURN_IF_FAILED(writeBuffer.writeLongText(text, utf8Ccsid));
        RETURN_IF_FAILED(writeBuffer.writeByte(textSuffix));
    } else {
        RETURN_IF_FAILED(writeBuffer.writeMixedSingleText(text));
    }
    RETURN_IF_FAILED(writeBuffer.endObject(statement));
    RETURN_IF_FAILED(endTextDss(objectStart));
    if (hostVariables.empty()) {
        return Status::Ok;
    }
    // The variables travel in a plain object DSS also when the statement is enciphered, as the servers that hold
    // packages bound by this driver have always received them.
    RETURN_IF_FAILED(writeBuffer.beginDss(DssType::Object, noDssFlags));
    const auto variables = writeBuffer.beginObject(CodePoint::SQLSTTVRB);
    RETURN_IF_FAILED(writeStatementVariables(hostVariables));
    RETURN_IF_FAILED(writeBuffer.endObject(variables));
    return writeBuffer.endDss();
}

// Enciphering needs both the flag and a cipher object. The read buffer gets the cipher before the
// reply arrives; it holds a bare pointer, so `communication` must keep the cipher alive while the
// reply is read.
Status DrdaBindRequest::endTextDss(DrdaNetWriteBuffer::Position objectStart) {
    if (communication.dataEncryption && communication.crypto) {
        readBuffer.setCipher(communication.crypto.get());
        return writeBuffer.encryptObjectData(objectStart, *communication.crypto);
    }
    return writeBuffer.endDss();
}

Status DrdaBindRequest::writeStatementVariables(std::span<const DrdaDescriptor* const> hostVariables) {
    const ServerProfile& profile = communication.profile;
    // Servers that speak SQLAM 5 get the 4-byte length whatever level was agreed; the others get 8
    // bytes from level 6 on.
    const bool shortLength = communication.sqlamLevel < firstLongLengthSqlam || profile.speaksSqlam5();
    // The count field has 16 bits, so the list may hold at most 65535 variables.
    RETURN_IF_FAILED(writeBuffer.writeNumShort(static_cast<std::uint16_t>(hostVariables.size())));
    for (const DrdaDescriptor* variable : hostVariables) {
        // Type 386 is sent with length 0 and CCSID 0; other types get length 44 and the
        // connection's single-byte CCSID. Field order and widths are fixed: at level 9 with long
        // lengths, 2 + 2 + 8 + 2 + 2 + 8 = 24 bytes precede the name.
        const bool isDescriptor = variable->sqlType == descriptorType;
        const std::uint64_t length = isDescriptor ? 0 : nameLength;
        RETURN_IF_FAILED(writeBuffer.writeNumShort(0)); // precision
        RETURN_IF_FAILED(writeBuffer.writeNumShort(0)); // scale
        RETURN_IF_FAILED(shortLength ? writeBuffer.writeNumInt(static_cast<std::uint32_t>(length))
                                     : writeBuffer.writeNumLong(length));
        RETURN_IF_FAILED(writeBuffer.writeNumShort(variable->sqlType));
        RETURN_IF_FAILED(writeBuffer.writeNumShort(isDescriptor ? 0 : communication.singleByteCcsid));
        if (communication.sqlamLevel >= firstReservedFieldSqlam) {
            RETURN_IF_FAILED(writeBuffer.writeRepeatedByte(0, reservedFieldSize));
        }
        RETURN_IF_FAILED(writeBuffer.writeLongText(variable->name, writeBuffer.singleByteCcsid));
        RETURN_IF_FAILED(writeBuffer.writeRepeatedByte(0, trailingZeroSize));
        // The closing byte belongs to each variable, not to the list, so it stays inside the loop.
        if (communication.sqlamLevel >= firstLongTextSqlam) {
            RETURN_IF_FAILED(writeBuffer.writeByte(variableEnd));
        }
    }
    return Status::Ok;
}

// Must name the same package as `writeBeginBind`, which holds as long as `setPackageName` is not
// called between the two.
Status DrdaBindRequest::writeEndBind() {
    RETURN_IF_FAILED(writeBuffer.beginDss(DssType::Request, noDssFlags));
    const auto command = writeBuffer.beginObject(CodePoint::ENDBND);
    RETURN_IF_FAILED(writeDatabaseName());
    RETURN_IF_FAILED(writePkgNamCt(package));
    RETURN_IF_FAILED(writeBuffer.endObject(command));
    return writeBuffer.endDss();
}

// Independent of a running bind: it addresses the package last given to `setPackageName` and does
// not look at the isolation letter.
Status DrdaBindRequest::writeDropPackage() {
    RETURN_IF_FAILED(writeBuffer.beginDss(DssType::Request, noDssFlags));
    const auto command = writeBuffer.beginObject(CodePoint::DRPPKG);
    RETURN_IF_FAILED(writeDatabaseName());
    RETURN_IF_FAILED(writePkgNam(package));
    RETURN_IF_FAILED(writeBuffer.writeEbcdicObject(CodePoint::VRSNAM, version_));
    RETURN_IF_FAILED(writeBuffer.endObject(command));
    return writeBuffer.endDss();
}

// The status of `fail` is dropped on purpose. The refusal is kept in `errorSeen`, while the
// returned status tells only whether the rest of the object could be passed over. Clearing
// `continueReply` ends the reading of this reply.
Status DrdaBindRequest::refuse(const DrdaObjectHeader& header, NrqPackageMessage message) {
    ignoreOutcome(fail(message));
    errorSeen = true;
    continueReply = false;
    return skip(header);
}

Status DrdaBindRequest::processReplyObject(const DrdaObjectHeader& header) {
    switch (static_cast<CodePoint>(header.codePoint)) {
    case CodePoint::TYPDEFNAM:
    case CodePoint::TYPDEFOVR:
    case CodePoint::BGNBNDRM:
        return skip(header);
    // Stepped into rather than skipped, so that the objects inside it are processed too.
    case CodePoint::RDBUPDRM:
        return descend();
    case CodePoint::PKGBNARM:
        return refuse(header, NrqPackageMessage::NoBindInProgress);
    case CodePoint::PKGBPARM:
        return refuse(header, NrqPackageMessage::BindInProgress);
    default:
        return DrdaRequest::processReplyObject(header);
    }
}

} // namespace vantorel
