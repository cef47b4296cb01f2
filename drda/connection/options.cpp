#include "drda/connection/options.h"

#include "drda/connection/messages.h"
#include "drda/session/communication.h"
#include "drda/session/socket.h"
#include "drda/sql/statement_text.h"
#include "drda/types/ccsid_map.h"
#include "drda/types/system_schema.h"
#include "drda/wire/ccsid_text.h"
#include "framework/connect/option_reader.h"
#include "framework/diag/errors.h"
#include "support/codepage/app_code_page.h"
#include "support/config/profile.h"
#include "support/os/process.h"
#include "support/text/characters.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

namespace vantorel {
namespace {

constexpr std::int32_t largestSectionCount = 65535;
constexpr std::int32_t defaultSectionCount = 1000;
constexpr std::size_t largestCollectionLength = 128;
constexpr std::size_t packageNamePrefixLength = 2;
constexpr std::size_t largestGssPathLength = 255;
constexpr std::size_t largestHostUserLength = 255;
constexpr std::int32_t unsetCodePage = 65535;
constexpr std::int32_t unsetCcsid = -1;

void upperCase(std::u16string& text) {
    strUpper(std::span<char16_t>(text.data(), text.size()));
}

std::u16string textOf(const OptionValue& value) {
    return value.found() ? value.text.str() : std::u16string();
}

std::u16string upperText(OptionReader& reader, const OptionKey& key) {
    std::u16string text = textOf(reader.find(key));
    upperCase(text);
    return text;
}

/// A number whose conversion error is dropped; the fall-back stands for it.
template <std::integral Number>
Number lenientNumber(OptionReader& reader, const OptionKey& key, Number fallBack) {
    return reader.numberOr<Number>(key, fallBack);
}

// The switches of the second table: each is one bool of the settings, on by a rule of its own.

enum class SwitchForm : std::uint8_t {
    /// On when the value begins with "1".
    StartsWithOne,
    /// On unless the value begins with "0".
    UnlessZero,
};

struct SwitchOption {
    OptionKey key;
    SwitchForm form;
    bool NrqSettings::*member;
};

const SwitchOption behaviourSwitches[] = {
    {{u"GE", u"GrantExecute", u"1"}, SwitchForm::StartsWithOne, &NrqSettings::grantExecute},
    {{u"EBS", u"EnableBatchSupport", u"1"}, SwitchForm::StartsWithOne, &NrqSettings::batchSupport},
    {{u"ECE", u"EnableCatalogEscapes", u"1"}, SwitchForm::StartsWithOne, &NrqSettings::catalogEscapes},
    {{u"SFCP", u"ScanForCastParam", u"0"}, SwitchForm::StartsWithOne, &NrqSettings::scanForCastParameters},
    {{u"RNEFCF", u"ReturnNativeErrorsFromCatalogFunctions", u"0"},
     SwitchForm::StartsWithOne,
     &NrqSettings::nativeCatalogErrors},
};

const SwitchOption clientSwitches[] = {
    {{u"FPP", u"FloatingPointParameters", u"1"}, SwitchForm::StartsWithOne, &NrqSettings::floatingPointParameters},
    {{u"EAPA", u"EnableAtomicParamArrays", u"1"}, SwitchForm::StartsWithOne, &NrqSettings::atomicParameterArrays},
};

void readSwitches(OptionReader& reader, NrqSettings& settings, std::span<const SwitchOption> switches) {
    for (const SwitchOption& option : switches) {
        settings.*option.member = option.form == SwitchForm::StartsWithOne ? reader.startsWithOne(option.key)
                                                                           : reader.isOnUnlessZero(option.key);
    }
}

// The client information: texts kept as they are.

struct TextOption {
    OptionKey key;
    std::u16string NrqSettings::*member;
};

const TextOption clientTexts[] = {
    {{u"AN", u"ApplicationName"}, &NrqSettings::applicationName},
    {{u"CU", u"ClientUser"}, &NrqSettings::clientUser},
    {{u"PID", u"ProgramID"}, &NrqSettings::programId},
    {{u"CHN", u"ClientHostName"}, &NrqSettings::clientHostName},
    {{u"AI", u"AccountingInfo"}, &NrqSettings::accountingInfo},
    {{u"CFP", u"CurrentFuncPath"}, &NrqSettings::currentFunctionPath},
};

/// Options that are accepted and have no effect.
const OptionKey ignoredOptions[] = {
    {u"DESC", u"Description"},
    {u"ACP", u"AppCodePage"},
    {u"PCK", u"Package", u"HXOC510"},
    {u"IL", u"IsolationLevel"},
};

struct IsolationSuffix {
    NrqIsolation isolation;
    char16_t letter;
    SQLUINTEGER odbcLevel;
};

constexpr IsolationSuffix isolationSuffixes[] = {
    {NrqIsolation::ReadUncommitted, u'U', SQL_TXN_READ_UNCOMMITTED},
    {NrqIsolation::ReadCommitted, u'C', SQL_TXN_READ_COMMITTED},
    {NrqIsolation::RepeatableRead, u'R', SQL_TXN_REPEATABLE_READ},
    {NrqIsolation::Serializable, u'S', SQL_TXN_SERIALIZABLE},
    {NrqIsolation::None, u'N', SQL_TXN_READ_COMMITTED},
};

Status hostUserName(std::u16string& name, std::size_t largest) {
    std::array<char16_t, largestHostUserLength + 1> buffer{};
    RETURN_IF_FAILED(bosGetHostUser(std::span<char16_t>(buffer.data(), std::min(largest, buffer.size()))));
    name.assign(buffer.data(), std::char_traits<char16_t>::length(buffer.data()));
    return Status::Ok;
}

/// The application CCSID, which the session's client CCSID follows.
void readApplicationCcsid(OptionReader& reader, NrqSettings& settings, DrdaCommunication& communication) {
    BaseConnection& connection = reader.connection();
    const std::optional<std::int32_t> given = reader.number<std::int32_t>({u"DACP", u"NRQAppCodePage", u"9999"});
    if (!given) {
        return;
    }
    if (*given == NrqSettings::ccsidNotSet || *given == unsetCcsid) {
        settings.applicationCcsid = drdaCodePageToCcsid(connection.conversion.applicationCodePage);
    } else {
        settings.applicationCcsid = *given;
        if (const std::int32_t page = drdaCcsidToCodePage(static_cast<std::uint32_t>(*given), BlankMark::Plain);
            page != 0) {
            connection.conversion.applicationCodePage = page;
        }
    }
    communication.tokenCcsid = static_cast<std::uint16_t>(settings.applicationCcsid);
}

void readSingleByteCcsid(OptionReader& reader, const NrqSettings& settings, DrdaCommunication& communication) {
    const std::optional<std::int32_t> given = reader.number<std::int32_t>({u"CPO", u"CodePageOverride", u"9999"});
    if (!given) {
        return;
    }
    const auto application = static_cast<std::uint16_t>(settings.applicationCcsid);
    if (*given == NrqSettings::ccsidNotSet || *given == unsetCodePage) {
        if (reader.connection().attributes.ansiApplication) {
            communication.singleByteCcsid = application;
        } else {
            communication.singleByteCcsid = utf8Ccsid;
            communication.alternateSingleByteCcsid = application;
        }
        return;
    }
    const std::uint16_t ccsid = drdaCodePageToCcsid(*given);
    communication.singleByteCcsid = ccsid;
    communication.alternateSingleByteCcsid = ccsid;
}

void readCcsidOptions(OptionReader& reader, DrdaCommunication& communication) {
    if (const OptionValue value = reader.find({u"CCS37", u"CharsetForCCSID37"}); value.found()) {
        const std::optional<std::int32_t> ccsid = reader.numberOf<std::int32_t>(value, 0, largestSectionCount);
        communication.charsetForCcsid37 = ccsid ? static_cast<std::uint16_t>(*ccsid) : 37;
    }
    const std::optional<std::int32_t> page = reader.number<std::int32_t>({u"CF6", u"CharsetFor65535", u"0"});
    if (!page || *page == 0) {
        communication.charsetFor65535Mode = 0;
        return;
    }
    communication.charsetFor65535 = drdaCodePageToCcsid(*page);
    const std::optional<std::int32_t> mode = reader.number<std::int32_t>({u"CF6M", u"CharsetFor65535Mode", u"1"});
    constexpr std::int32_t both = 3;
    if (mode && *mode >= 1 && *mode <= both) {
        communication.charsetFor65535Mode = static_cast<std::uint16_t>(*mode);
    }
}

/// Location names the database and clears the database-keyword mark; Database is read only without it.
void readDatabaseName(OptionReader& reader, DrdaCommunication& communication, bool& namedByDatabase) {
    const OptionValue location = reader.find({u"LOC", u"Location"});
    if (location.found() && !location.text.view().empty()) {
        communication.databaseName = location.text.str();
        namedByDatabase = false;
    } else {
        communication.databaseName = textOf(reader.find({u"DB", u"Database"}));
    }
    communication.host = textOf(reader.find({u"IP", u"IpAddress"}));
    communication.port = reader.portText({u"PORT", u"TcpPort"});
}

void readPackageName(OptionReader& reader, NrqSettings& settings, DrdaCommunication& communication) {
    std::u16string prefix = upperText(reader, {u"PNP", u"PackageNamePrefix", nrqDefaultPackageNamePrefix});
    if (prefix.empty()) {
        // Without a prefix the isolation letter would not stand in its place in the package name.
        prefix = nrqDefaultPackageNamePrefix;
    } else if (prefix.size() != packageNamePrefixLength) {
        reader.refuse(NrqConnectionMessage::PackageNamePrefixLength, prefix);
        return;
    }
    settings.packageNamePrefix = std::move(prefix);
    constexpr std::uint32_t largestLevel = 4;
    const auto level = lenientNumber<std::uint32_t>(reader, {u"DIL", u"DefaultIsolationLevel", u"1"}, 1);
    settings.isolation = level <= largestLevel ? static_cast<NrqIsolation>(level) : NrqIsolation::ReadCommitted;
    communication.packageName = nrqPackageName(settings.packageNamePrefix, settings.isolation);
}

void readWithHold(OptionReader& reader, NrqSettings& settings) {
    settings.withHold = reader.isOne({u"WH", u"WithHold", u"1"});
}

std::optional<std::u16string> collectionText(OptionReader& reader, const OptionKey& key) {
    std::u16string text = upperText(reader, key);
    if (text.size() > largestCollectionLength) {
        reader.refuse(NrqConnectionMessage::NameTooLong, static_cast<std::int32_t>(largestCollectionLength));
        return std::nullopt;
    }
    return text;
}

void readCollections(OptionReader& reader, const std::u16string& userName, bool namedByDatabase,
                     DrdaCommunication& communication) {
    if (!namedByDatabase) {
        const OptionKey key{u"COL", u"Collection", userName};
        if (std::optional<std::u16string> collection = collectionText(reader, key)) {
            communication.collection = std::move(*collection);
        }
    }
    if (std::optional<std::u16string> collection = collectionText(reader, {u"PC", u"PackageCollection", u"NULLID"})) {
        communication.packageCollection = std::move(*collection);
    }
}

void readSchemaOptions(OptionReader& reader, NrqSettings& settings) {
    settings.useCurrentSchema = reader.isOnUnlessZero({u"UCS", u"UseCurrentSchema", u"0"});
    settings.alternateId = upperText(reader, {u"AID", u"AlternateID"});
    settings.useSqlIdForAlternateId = reader.startsWithOne({u"USFA", u"UseSQLIDForAlternateID", u"0"});
    settings.catalogSchema = upperText(reader, {u"CS", u"CatalogSchema"});
}

void readSections(OptionReader& reader, DrdaCommunication& communication) {
    const std::optional<std::int32_t> given = reader.number<std::int32_t>({u"DS", u"DynamicSections", u"1000"});
    if (!given) {
        return;
    }
    std::int32_t count = *given;
    if (count > largestSectionCount) {
        count = largestSectionCount;
        warn(Error::GeneralWarning, NrqConnectionMessage::DynamicSectionsCapped);
    } else if (count < 0) {
        count = defaultSectionCount;
    }
    fillFreeSections(communication, static_cast<std::uint16_t>(count));
}

void readStatementSwitches(OptionReader& reader, NrqSettings& settings) {
    settings.validatePackage = reader.startsWithOne({u"VP", u"ValidatePackage", u"1"});
    settings.parseTableAndSchema = reader.startsWithOne({u"PSFTAS", u"ParseSqlForTableAndSchema", u"0"});
    settings.addToCreateTable = upperText(reader, {u"ASCT", u"AddStringToCreateTable"});
    settings.addToCreateTableSet = !settings.addToCreateTable.empty();
    if (const std::optional<std::int32_t> bigInt = reader.number<std::int32_t>({u"EBI", u"EnableBigInt", u"0"})) {
        settings.enableBigInt = static_cast<std::int16_t>(*bigInt);
    }
    if (const std::optional<std::uint16_t> log = reader.number<std::uint16_t>({u"TR", u"Trace", u"0"})) {
        settings.packetLog = *log;
    }
}

void readLinger(OptionReader& reader, DrdaSocket& socket) {
    const std::optional<std::int32_t> given = reader.number<std::int32_t>({u"TCPSL", u"TCPSocketLinger", u"0"});
    if (!given) {
        return;
    }
    switch (static_cast<NrqLinger>(*given)) {
    case NrqLinger::Off:
        socket.lingerMode = LingerMode::Off;
        break;
    case NrqLinger::ThreeSeconds:
        socket.lingerMode = LingerMode::ThreeSeconds;
        break;
    case NrqLinger::SystemDefault:
        socket.lingerMode = LingerMode::SystemDefault;
        break;
    default:
        socket.lingerMode = LingerMode::Abort;
        break;
    }
}

/// AuthenticationMethod, or SecurityMechanism where the former took its default. Only the first character counts.
std::uint16_t authenticationValue(OptionReader& reader) {
    OptionValue method = reader.find({u"AM", u"AuthenticationMethod", u"0"});
    if (method.source == OptionSource::Default) {
        method = reader.find({u"SM", u"SecurityMechanism", u"0"});
    }
    const std::u16string_view text = method.text.view();
    return !text.empty() && text[0] >= u'0' && text[0] <= u'9' ? static_cast<std::uint16_t>(text[0] - u'0') : 0;
}

/// How each AuthenticationMethod logs on. A logon that asked for AES never falls back to DES; one that asked for DES
/// may use AES where the server offers it, and DES where that fails.
struct AuthenticationRow {
    std::uint16_t value;
    SecurityMechanism mechanism;
    std::optional<EncryptionAlgorithm> algorithm;
    bool mayUseAes;
};

constexpr AuthenticationRow authenticationRows[] = {
    {1, SecurityMechanism::EncryptedPassword, EncryptionAlgorithm::Des, true},
    {2, SecurityMechanism::EncryptedUserIdPassword, EncryptionAlgorithm::Des, true},
    {3, SecurityMechanism::UserIdOnly, std::nullopt, false},
    {4, SecurityMechanism::Kerberos, std::nullopt, false},
    {7, SecurityMechanism::EncryptedPassword, EncryptionAlgorithm::Aes, false},
    {8, SecurityMechanism::EncryptedUserIdPassword, EncryptionAlgorithm::Aes, false},
};
constexpr AuthenticationRow passwordRow{0, SecurityMechanism::UserIdPassword, std::nullopt, false};

const AuthenticationRow& authenticationRow(std::uint16_t value) {
    const auto* row = std::find_if(std::begin(authenticationRows), std::end(authenticationRows),
                                   [value](const AuthenticationRow& candidate) { return candidate.value == value; });
    return row != std::end(authenticationRows) ? *row : passwordRow;
}

void readSecurity(OptionReader& reader, DrdaCommunication& communication) {
    const AuthenticationRow& row = authenticationRow(authenticationValue(reader));
    communication.securityMechanism = row.mechanism;
    if (row.algorithm) {
        communication.encryptionAlgorithm = *row.algorithm;
    }
    communication.preferAes = row.mayUseAes;
    communication.dataEncryption = false;
    BaseConnection& connection = reader.connection();
    if (row.mechanism == SecurityMechanism::UserIdOnly && connection.credentials.userName.empty()) {
        std::u16string user;
        constexpr std::size_t largestUserLength = 129;
        reader.note(hostUserName(user, largestUserLength));
        if (succeeded(reader.status())) {
            reader.note(connection.setUserName(user));
        }
    }
    if (connection.options.security.encryptionMethod != EncryptionMethod::Database || failed(reader.status())) {
        return;
    }
    const bool aes = communication.encryptionAlgorithm == EncryptionAlgorithm::Aes && !row.mayUseAes;
    if (row.mechanism == SecurityMechanism::UserIdOnly || row.mechanism == SecurityMechanism::Kerberos || aes) {
        reader.refuse(NrqConnectionMessage::EncryptionNeedsPassword);
        return;
    }
    communication.securityMechanism = SecurityMechanism::EncryptedUserIdPasswordData;
    communication.dataEncryption = true;
}

void readGssClient(OptionReader& reader, NrqSettings& settings) {
    const std::u16string text = textOf(reader.find({u"GSSC", u"GSSClient", u"native"}));
    settings.gssLibrary = text == u"native" ? std::u16string() : text.substr(0, largestGssPathLength);
}

void readFirstTable(OptionReader& reader, NrqSettings& settings, DrdaCommunication& communication,
                    const std::u16string& userName, bool& namedByDatabase) {
    if (const std::optional<std::uint32_t> size =
            reader.number<std::uint32_t>({u"QBS", u"QueryBlockByteSize", u"131072"})) {
        communication.queryBlockSize = *size;
    }
    readApplicationCcsid(reader, settings, communication);
    readSingleByteCcsid(reader, settings, communication);
    readCcsidOptions(reader, communication);
    readDatabaseName(reader, communication, namedByDatabase);
    readPackageName(reader, settings, communication);
    readWithHold(reader, settings);
    readCollections(reader, userName, namedByDatabase, communication);
    readSchemaOptions(reader, settings);
    readSections(reader, communication);
    readStatementSwitches(reader, settings);
    readLinger(reader, communication.socket);
    readSecurity(reader, communication);
    readGssClient(reader, settings);
    if (const std::optional<std::uint32_t> create = reader.number<std::uint32_t>({u"CP", u"CreatePackages", u"0"});
        create && *create != 0) {
        settings.createPackages = true;
    }
}

void readDescribeOptions(OptionReader& reader, NrqSettings& settings, DrdaCommunication& communication) {
    if (reader.firstCharacter({u"DVCASLVC", u"DescribeVarCharAsLVC", u"1"}) == u'0') {
        settings.describeVarcharAsLong = false;
    }
    const OptionValue xml = reader.find({u"XDT", u"XMLDescribeType", u"-4"});
    if (const std::optional<std::int32_t> type = reader.numberOf<std::int32_t>(xml)) {
        if (*type != SQL_LONGVARBINARY && *type != SQL_WLONGVARCHAR) {
            reader.refuse(NrqConnectionMessage::XmlDescribeTypeRefused, *type);
        } else {
            settings.xmlDescribeType = static_cast<std::int16_t>(*type);
        }
    }
    constexpr std::int32_t lowestProtocol = 6;
    constexpr std::int32_t highestProtocol = 10;
    if (const std::optional<std::int32_t> level = reader.number<std::int32_t>({u"PV", u"ProtocolVersion", u"0"})) {
        if (*level >= lowestProtocol && *level <= highestProtocol) {
            communication.requestedSqlamLevel = static_cast<std::uint16_t>(*level);
        } else if (*level != 0) {
            reader.refuse(NrqConnectionMessage::ProtocolVersionRefused, std::u16string_view(u"(6 - 10)"));
        }
    }
    constexpr std::int32_t olderTcpipLevel = 5;
    constexpr std::int32_t newerTcpipLevel = 8;
    if (const std::optional<std::int32_t> level = reader.number<std::int32_t>({u"TL", u"TCPIPLevel", u"8"})) {
        if (*level == olderTcpipLevel || *level == newerTcpipLevel) {
            communication.requestedCmntcpipLevel = static_cast<std::uint16_t>(*level);
        } else {
            reader.refuse(NrqConnectionMessage::TcpipLevelRefused, *level);
        }
    }
    if (reader.startsWithOne({u"RNTF", u"ReturnNativeTimestampFormat", u"0"})) {
        settings.nativeTimestampFormat = true;
    }
    const auto resolution = lenientNumber<std::uint32_t>(reader, {u"CAR", u"ConcurrentAccessResolution", u"0"}, 0);
    settings.concurrentAccessResolution =
        resolution == 1 || resolution == 2 ? static_cast<std::uint8_t>(resolution) : 0;
    communication.profileOptions.concurrentAccess = settings.concurrentAccessResolution != 0;
    settings.literalReplacement = reader.isOnUnlessZero({u"ELR", u"EnableLiteralReplacement", u"0"});
}

void readClientInformation(OptionReader& reader, NrqSettings& settings) {
    for (const TextOption& option : clientTexts) {
        settings.*option.member = textOf(reader.find(option.key));
    }
    if (settings.clientUser == u"-1") {
        reader.note(hostUserName(settings.clientUser, largestHostUserLength));
    }
}

void readSecondTable(OptionReader& reader, NrqSettings& settings, DrdaCommunication& communication) {
    settings.packageOwner = upperText(reader, {u"PO", u"PackageOwner"});
    const OptionValue grant = reader.find({u"GA", u"GrantAuthid", u"PUBLIC"});
    settings.grantAuthorizationId = textOf(grant);
    if (grant.source != OptionSource::Default) {
        nrqUpperCaseOutsideQuotes(settings.grantAuthorizationId);
    }
    readSwitches(reader, settings, behaviourSwitches);
    readDescribeOptions(reader, settings, communication);
    for (const OptionKey& key : ignoredOptions) {
        reader.markUsed(key);
    }
    settings.fetchTimestampWithZoneAsTimestamp = reader.isOnUnlessZero({u"FTSWTZAT", u"FetchTSWTZasTimestamp", u"0"});
    readClientInformation(reader, settings);
    readSwitches(reader, settings, clientSwitches);
    if (const std::optional<std::int32_t> kilobytes =
            reader.number<std::int32_t>({u"LDCS", u"LongDataCacheSize", u"-1"})) {
        settings.longDataCacheSize = nrqLongDataCacheBytes(*kilobytes);
    }
    const char16_t wide = reader.firstCharacter({u"DCAW", u"DescribeCharAsWChar", u"0"});
    settings.describeCharAsWide = wide == u'1';
    settings.describeCharAsWideAlways = wide == u'2';
    const OptionValue functions = reader.find({u"CIF", u"CatalogIncludeFunctions", u"0"});
    const std::optional<std::uint16_t> included = reader.numberOf<std::uint16_t>(functions);
    settings.catalogIncludeFunctions = included.value_or(0);
}

} // namespace

Status readNrqOptions(BaseConnection& connection, ZoValueParserW* parser, NrqSettings& settings,
                      DrdaCommunication& communication) {
    OptionReader reader(connection, parser);
    std::u16string userName;
    if (!connection.credentials.userName.empty()) {
        ZoMemoryBuffer clear;
        RETURN_IF_FAILED(connection.getUserName(clear));
        userName = std::u16string(clear.text());
    }
    bool namedByDatabase = true;
    readFirstTable(reader, settings, communication, userName, namedByDatabase);
    settings.namedByDatabase = namedByDatabase;
    if (succeeded(reader.status())) {
        readSecondTable(reader, settings, communication);
    }
    communication.profileOptions.atomicChainsOption = settings.atomicParameterArrays;
    return reader.status();
}

std::u16string nrqPackageName(std::u16string_view prefix, NrqIsolation isolation) {
    constexpr std::u16string_view release = u"510";
    std::u16string name(prefix.substr(0, packageNamePrefixLength));
    name += u'O';
    const auto* row =
        std::find_if(std::begin(isolationSuffixes), std::end(isolationSuffixes),
                     [isolation](const IsolationSuffix& suffix) { return suffix.isolation == isolation; });
    name += row != std::end(isolationSuffixes) ? row->letter : u'C';
    name += release;
    return name;
}

std::optional<SQLUINTEGER> nrqPackageIsolation(std::u16string_view packageName) {
    constexpr std::size_t letterPosition = 3;
    if (packageName.size() <= letterPosition) {
        return std::nullopt;
    }
    const char16_t letter = packageName[letterPosition];
    const auto* row = std::find_if(std::begin(isolationSuffixes), std::end(isolationSuffixes),
                                   [letter](const IsolationSuffix& suffix) { return suffix.letter == letter; });
    return row != std::end(isolationSuffixes) ? std::optional(row->odbcLevel) : std::nullopt;
}

std::optional<NrqIsolation> nrqIsolationOfOdbc(SQLUINTEGER level) {
    const auto* row = std::find_if(std::begin(isolationSuffixes), std::end(isolationSuffixes),
                                   [level](const IsolationSuffix& suffix) {
                                       return suffix.odbcLevel == level && suffix.isolation != NrqIsolation::None;
                                   });
    return row != std::end(isolationSuffixes) ? std::optional(row->isolation) : std::nullopt;
}

std::u16string_view nrqDefaultCatalogSchema(const ServerProfile& profile) {
    if (profile.isHostra()) {
        return drdaSystemSchemaW;
    }
    return profile.isMidra() ? u"QSYS2" : u"SYSCAT";
}

std::int64_t nrqLongDataCacheBytes(std::int64_t kilobytes) {
    constexpr std::int64_t block = 32768;
    constexpr std::int64_t kilobyte = 1024;
    constexpr std::int64_t largest = std::numeric_limits<std::int32_t>::max() / block * block;
    if (kilobytes <= 0) {
        return kilobytes;
    }
    // A count of kilobytes that an int32 holds times 1024 fits in 64 bits; the cap keeps a 32-bit size.
    const std::int64_t bytes = (kilobytes * kilobyte + block - 1) / block * block;
    return std::min(bytes, largest);
}

std::optional<std::int32_t> nrqApplicationCcsidOfDataSource(std::string_view dataSource) {
    constexpr std::int32_t withoutDataSource = 1252;
    constexpr std::size_t largestValue = 10;
    if (dataSource.empty()) {
        return withoutDataSource;
    }
    std::array<char, largestValue + 1> text{};
    const std::size_t length = zoGetProfileString(dataSource, "NRQAppCodePage", "9999",
                                                  std::span<char>(text.data(), text.size()), ".odbc.ini");
    // Read as the connection reads the option: a signed 32-bit number, white space around it allowed.
    std::int32_t ccsid = 0;
    const ErrorMark mark;
    if (failed(convert(std::string_view(text.data(), std::min(length, largestValue)), &ccsid))) {
        mark.removeSince();
        return std::nullopt;
    }
    if (ccsid != NrqSettings::ccsidNotSet && ccsid != unsetCcsid) {
        return ccsid;
    }
    const std::string name(dataSource);
    return drdaCodePageToCcsid(ucnvGetAppCodePageFromDSN(name.c_str()));
}

void fillFreeSections(DrdaCommunication& communication, std::uint16_t count) {
    std::vector<std::uint16_t>& sections = communication.freeSections;
    sections.clear();
    sections.reserve(count);
    for (std::uint16_t section = count; section >= 1; --section) {
        sections.push_back(section);
    }
}

} // namespace vantorel
