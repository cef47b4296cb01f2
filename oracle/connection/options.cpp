#include "oracle/connection/options.h"

#include "framework/connect/option_reader.h"
#include "framework/diag/errors.h"
#include "oracle/connection/messages.h"

#include <algorithm>
#include <array>
#include <ctime>

namespace vantorel {
namespace {

using Message = OracleConnectionMessage;

constexpr std::uint8_t noAlgorithm = 0;
constexpr std::int32_t wireProtocolMode2 = 2;
constexpr std::uint32_t smallTempLobThreshold = 4000;
constexpr std::uint32_t mode2TempLobThreshold = 2000000;
constexpr std::int32_t largestReceiveBuffer = 262144;
constexpr std::int32_t receiveBufferSlack = 8191;
constexpr std::int32_t receiveBufferClearedBit = 4096;

std::u16string_view stripParentheses(std::u16string_view value) {
    if (value.size() >= 2 && value.front() == u'(' && value.back() == u')') {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

template <std::size_t Count>
ServiceListOutcome serviceList(ServiceLevel level, std::u16string_view names,
                               const std::array<TTCAlgorithmName, Count>& table, std::size_t mostNames) {
    ServiceListOutcome outcome;
    if (level == ServiceLevel::Rejected) {
        outcome.ids.push_back(noAlgorithm);
        return outcome;
    }
    if (level == ServiceLevel::Accepted) {
        outcome.ids.push_back(noAlgorithm);
    }
    const std::u16string_view list = stripParentheses(names);
    if (list.empty()) {
        for (const TTCAlgorithmName& entry : table) {
            outcome.ids.push_back(entry.id);
        }
    } else {
        std::size_t count = 0;
        for (std::size_t start = 0; start <= list.size();) {
            const std::size_t end = std::min(list.find(u',', start), list.size());
            const std::u16string_view name = list.substr(start, end - start);
            const auto* const found = std::find_if(
                table.begin(), table.end(), [name](const TTCAlgorithmName& entry) { return entry.name == name; });
            if (found == table.end()) {
                outcome.unknownName = true;
                return outcome;
            }
            if (++count > mostNames) {
                outcome.tooMany = true;
                return outcome;
            }
            outcome.ids.push_back(found->id);
            start = end + 1;
        }
    }
    if (level == ServiceLevel::Requested) {
        outcome.ids.push_back(noAlgorithm);
    }
    return outcome;
}

std::optional<ServiceLevel> serviceLevelOf(std::u16string_view value) {
    if (value.empty() || value[0] < u'0' || value[0] > u'3') {
        return std::nullopt;
    }
    return static_cast<ServiceLevel>(value[0] - u'0');
}

bool isDigit(char16_t unit) {
    return unit >= u'0' && unit <= u'9';
}

std::u16string twoDigits(int number) {
    constexpr int largestTwoDigits = 99;
    if (number > largestTwoDigits) {
        return u"**";
    }
    return {static_cast<char16_t>(u'0' + number / 10), static_cast<char16_t>(u'0' + number % 10)};
}

std::u16string textOf(const OptionValue& value) {
    return value.found() ? std::u16string(value.text.view()) : std::u16string();
}

void readAddress(OptionReader& reader, const OptionKey& key, AddressOption& option) {
    const OptionValue value = reader.find(key);
    option.text = textOf(value);
    option.source = value.found() && !option.text.empty() ? value.source : OptionSource::NotFound;
}

void readAddressOptions(OptionReader& reader, OracleOptions& options) {
    readAddress(reader, {u"Host", u"HostName"}, options.host);
    readAddress(reader, {u"Port", u"PortNumber"}, options.port);
    if (options.port.source != OptionSource::NotFound) {
        ignoreOutcome(reader.portText({u"Port", u"PortNumber"}).empty());
    }
    readAddress(reader, {{}, u"SID"}, options.sid);
    readAddress(reader, {u"SN", u"ServiceName"}, options.serviceName);
}

void readStatementSwitches(OptionReader& reader, OracleOptions& options) {
    const std::int64_t arraySize =
        reader.number<std::int64_t>({u"AS", u"ArraySize", u"60000"}, 0).value_or(OracleOptions::defaultArraySize);
    options.arraySize = static_cast<std::uint32_t>(std::min<std::int64_t>(arraySize, OracleOptions::largestArraySize));
    options.slowSpecialColumns = reader.startsWithOne({u"SSC", u"SlowSpecialColumns", u"0"});
    options.keepWhiteSpace = reader.startsWithOne({u"KWS", u"KeepWhiteSpace", u"1"});
    options.smallProcColVarchar = reader.startsWithOne({u"SPCV", u"SmallProcColVarchar", u"0"});
    options.ignoreDbaPrivileges = reader.startsWithOne({u"IDP", u"IgnoreDBAPrivileges", u"0"});
    options.paramArray = reader.startsWithOne({u"PA", u"ParamArray", u"1"});
    options.enableDescribeParam = reader.startsWithOne({u"EDP", u"EnableDescribeParam", u"0"});
    options.freeTempLobsInResultSet = reader.startsWithOne({u"FTLIRS", u"FreeTempLobsInResultSet", u"0"});
    options.procedureRetResults = reader.startsWithOne({u"PRR", u"ProcedureRetResults", u"0"});
    options.staticCursorsForLongData = reader.startsWithOne({u"ESCLD", u"EnableStaticCursorsForLongData", u"0"});
    options.columnNamesAsSpecified = reader.startsWithOne({{}, u"ColumnNamesAsSpecified", u"1"});
    options.numberAsFloat = reader.startsWithOne({u"NAF", u"NumberAsFloat", u"1"});
    options.lockTimeout = reader.numberOr<std::int32_t>({u"LTO", u"LockTimeOut", u"-1"}, -1);
    options.useCurrentSchema = reader.isOnUnlessZero({u"UCS", u"UseCurrentSchema", u"1"});
    options.asyncSleepTime = reader.numberOr<std::uint16_t>({u"AST", u"AsyncSleeptime", u"10"}, 10);
    options.treatEmptyAsNull = reader.startsWithOne({u"TEAN", u"TreatEmptyAsNull", u"1"});
    options.ignoreCharLength = reader.startsWithOne({u"ICL", u"IgnoreCharLength", u"0"});
    options.enableScrollableCursors = reader.isOnUnlessZero({u"ESC", u"EnableScrollableCursors", u"1"});
    options.describeAtPrepare = reader.isOnUnlessZero({u"DAP", u"DescribeAtPrepare", u"0"});
    options.ignoreCatalogEscapes = reader.startsWithOne({u"ICE", u"IgnoreCatalogEscapes", u"0"});
    options.columnsAsChar = reader.startsWithOne({u"CAC", u"ColumnsAsChar", u"0"});
    options.ignoreOdbcTimestampLiteral = reader.startsWithOne({u"IOTL", u"IgnoreODBCTimestampLiteral", u"0"});
    options.catalogIncludesSynonyms = reader.startsWithOne({u"CIS", u"CatalogIncludesSynonyms", u"1"});
}

void readLocalTimeZone(OptionReader& reader, OracleOptions& options) {
    const OptionValue value = reader.find({u"LTZO", u"LocalTimeZoneOffset"});
    options.sendLocalTimeZone = true;
    options.localTimeZoneOffset.clear();
    if (value.found() && value.text.view() == u"99:99") {
        options.sendLocalTimeZone = false;
        return;
    }
    if (value.found() && !value.text.view().empty()) {
        if (std::optional<std::u16string> offset = parseLocalTimeZoneOffset(value.text.view())) {
            options.localTimeZoneOffset = std::move(*offset);
            return;
        }
        warn(Error::GeneralWarning, Message::BadLocalTimeZoneOffset, value.text.view());
    }
    options.localTimeZoneOffset = localClockTimeZoneOffset();
}

void readTypeSwitches(OptionReader& reader, OracleOptions& options, TTCConnData& data) {
    options.enableNcharSupport = reader.startsWithOne({u"ENS", u"EnableNcharSupport", u"0"});
    options.enableTimestampWithTimeZone = reader.startsWithOne({u"ETWT", u"EnableTimestampWithTimeZone", u"0"});
    options.fetchTswtzAsTimestamp = reader.numberOr<std::uint32_t>({u"FTSWTZAT", u"FetchTSWTZasTimestamp", u"0"}, 0);
    options.editionOption = textOf(reader.find({u"EN", u"EditionName"}));
    const auto serverType = reader.numberOr<std::uint32_t>({u"ST", u"ServerType", u"0"}, 0);
    data.connect.serverType = serverType <= 2 ? static_cast<TnsServerType>(serverType) : TnsServerType::Any;
    options.reportRecycleBin = reader.startsWithOne({u"RRB", u"ReportRecycleBin", u"0"});
    options.cachedCursorLimit = reader.numberOr<std::uint16_t>({u"CCL", u"CachedCursorLimit", u"32"}, 32);
    options.cachedDescLimit = reader.numberOr<std::uint16_t>({u"CDL", u"CachedDescLimit", u"0"}, 0);
    options.supportSqlBigInt = reader.isOnUnlessZero({u"SSBI", u"SupportSQLBigInt", u"0"});
    options.timestampEscapeMapping = reader.numberOr<std::uint32_t>({u"TEM", u"TimestampEscapeMapping", u"0"}, 0);
}

void readWireOptions(OptionReader& reader, OracleOptions& options, TTCConnData& data) {
    constexpr std::int32_t optimizationsFallBack = 15;
    options.wireProtocolOptimizations =
        reader.numberOr<std::int32_t>({u"WPO", u"WireProtocolOptimizations", u"31"}, optimizationsFallBack);
    options.wireProtocolMode = reader.numberOr<std::int32_t>({u"WPM", u"WireProtocolMode", u"-1"}, -1);
    const auto mode2Bit = static_cast<std::int32_t>(WireOptimization::ExecuteMode2);
    if (options.wireProtocolMode > 0) {
        options.wireProtocolOptimizations = options.wireProtocolMode == 1
                                                ? options.wireProtocolOptimizations & ~mode2Bit
                                                : options.wireProtocolOptimizations | mode2Bit;
    }
    const bool mode2 = options.wireProtocolMode == wireProtocolMode2;
    data.wireProtocolMode = mode2 ? wireProtocolMode2 : 1;
    std::uint32_t threshold = mode2 ? mode2TempLobThreshold : smallTempLobThreshold;
    if (const OptionValue value = reader.find({u"TLT", u"TempLobThreshold"}); value.found()) {
        const ErrorMark mark;
        std::uint32_t given = 0;
        if (succeeded(convert(value.text.view(), &given))) {
            threshold = mode2 ? given : std::min(given, smallTempLobThreshold);
        }
        mark.removeSince();
    }
    data.tempLobThreshold = threshold;
    const OptionValue version = reader.find({u"WPV", u"WireProtocolVersion", u"11"});
    data.wireProtocolVersion = version.text.view() == u"10"  ? WireProtocolVersion::Level10
                               : version.text.view() == u"8" ? WireProtocolVersion::Level8
                                                             : WireProtocolVersion::Level11;
    options.catalogRemoveTrailingBlanks = reader.startsWithOne({u"CRTB", u"CatalogRemoveTrailingBlanks", u"1"});
}

void readNamingOptions(OptionReader& reader, OracleOptions& options) {
    readAddress(reader, {u"SRVR", u"ServerName"}, options.serverName);
    options.tnsFiles.clear();
    if (const OptionValue files = reader.find({u"TNF", u"TNSNamesFile"}); files.found() && !files.text.view().empty()) {
        std::optional<std::vector<std::u16string>> list = parseTnsFileList(files.text.view());
        if (!list) {
            reader.refuse(Message::BadTnsNamesFileList, files.text.view());
            return;
        }
        options.tnsFiles = std::move(*list);
    }
    options.alternateServersGiven = reader.find({u"ASRV", u"AlternateServers"}).text.view().size() > 1;
    options.storeLongsInMemory = reader.isOnUnlessZero({u"SLIM", u"StoreLongsInMemory", u"0"});
    options.connectionRetryCount = reader.numberOr<std::uint32_t>({u"CRC", u"CONNECTIONRETRYCOUNT", u"0"}, 0);
    options.connectionRetryDelay = options.connectionRetryCount != 0
                                       ? reader.numberOr<std::uint32_t>({u"CRD", u"CONNECTIONRETRYDELAY", u"3"}, 3)
                                       : 3;
    options.parseSql = reader.isOnUnlessZero({u"PSQL", u"ParseSQL", u"1"});
}

void readCodePageAndLogon(OptionReader& reader, OracleOptions& options, TTCConnData& data) {
    constexpr std::int32_t noOverride = -999;
    constexpr std::int32_t utf8 = 106;
    options.codePageOverride = reader.numberOr<std::int32_t>({u"CPO", u"CODEPAGEOVERRIDE", u"-999"}, noOverride);
    if (options.codePageOverride != noOverride && options.codePageOverride != utf8 && options.codePageOverride != -1) {
        reader.refuse(Message::BadCodePageOverride, options.codePageOverride);
        return;
    }
    data.includeDomainInCredentials = reader.isOnUnlessZero({u"IDIC", u"IncludeDomainInCredentials", u"0"});
    const OptionValue gss = reader.find({u"GSSC", u"GSSClient", u"native"});
    std::u16string library = textOf(gss);
    std::u16string head = library.substr(0, 6);
    std::transform(head.begin(), head.end(), head.begin(),
                   [](char16_t unit) { return unit >= u'A' && unit <= u'Z' ? unit + (u'a' - u'A') : unit; });
    data.gssClient = head == u"native" ? std::u16string() : library;
    const auto method = reader.numberOr<std::uint32_t>({u"AM", u"AuthenticationMethod", u"1"}, 1);
    if (method != 1 && (method < 3 || method > 6)) {
        reader.refuse(Message::BadAuthenticationMethod, method);
        return;
    }
    data.authenticationMethod = static_cast<AuthenticationMethod>(method);
    data.credentialsCacheFile = textOf(reader.find({u"CCF", u"CredentialsCacheFile"}));
    const OptionValue checksum = reader.find({u"KC", u"KerberosChecksum", u"-1"});
    const std::optional<std::int32_t> checksumValue = reader.numberOf<std::int32_t>(checksum);
    if (succeeded(reader.status()) && checksumValue && (*checksumValue < -1 || *checksumValue > 2)) {
        reader.refuse(Message::BadKerberosChecksum, checksum.text.view());
        return;
    }
    data.kerberosChecksum = checksumValue.value_or(-1) > 0;
    // Tracing goes on only for a value that carries every bit of this mask.
    constexpr std::uint32_t tracingMask = 0x5A000000;
    const std::uint32_t tracing = reader.number<std::uint32_t>({u"KT", u"KerberosTracing", u"0"}).value_or(0);
    data.kerberosTracing = (tracing & tracingMask) == tracingMask;
}

void readExecuteOptions(OptionReader& reader, BaseConnection& connection, OracleOptions& options) {
    const std::int32_t autoCommitSelect = reader.number<std::int32_t>({u"ACS", u"AutoCommitSelect", u"0"}).value_or(0);
    options.queryAutoCommitOption = autoCommitSelect != 0 ? commitOnExecute : 0;
    options.timeLiteralCompatibility =
        reader.number<std::uint32_t>({u"TLC", u"TimeLiteralCompatibility", u"1"}).value_or(1);
    options.floatingPointParameters =
        reader.number<std::uint16_t>({u"FPP", u"FloatingPointParameters", u"0"}).value_or(0);
    SocketOptions& socket = connection.options.socket;
    if (socket.receiveBufferSize < 0) {
        const auto derived = static_cast<std::int32_t>(
            std::min<std::uint64_t>(options.arraySize + static_cast<std::uint64_t>(receiveBufferSlack),
                                    static_cast<std::uint64_t>(largestReceiveBuffer) + receiveBufferClearedBit));
        socket.receiveBufferSize = std::min(derived & ~receiveBufferClearedBit, largestReceiveBuffer);
    }
    options.bulkLoadBufferSize = reader.number<std::uint32_t>({u"BLBUFS", u"BulkLoadBufferSize", u"256000"})
                                     .value_or(options.bulkLoadBufferSize);
    // MinRowsParamToBulk decides what the framework's BulkLoadThreshold decides, and reads into the same setting.
    if (const std::optional<std::uint32_t> rows = reader.number<std::uint32_t>({u"MRPB", u"MinRowsParamToBulk"})) {
        connection.options.bulk.loadThreshold = *rows;
    }
    options.enableServerResultCache =
        reader.number<std::uint16_t>({u"ESRC", u"EnableServerResultCache", u"0"}).value_or(0);
    options.displayOverloadedProcedures =
        reader.number<std::uint16_t>({u"DOSP", u"DisplayOverloadedStoredProcedures", u"0"}).value_or(0);
}

void readSessionTexts(OptionReader& reader, OracleOptions& options, TTCConnData& data) {
    options.clientInfo = textOf(reader.find({u"AI", u"AccountingInfo"}));
    options.action = textOf(reader.find({u"ACT", u"Action"}));
    data.applicationName = textOf(reader.find({u"AN", u"ApplicationName"}));
    data.clientHostName = textOf(reader.find({u"CHN", u"ClientHostName"}));
    options.clientId = textOf(reader.find({u"CID", u"ClientID"}));
    data.connect.clientUser = textOf(reader.find({u"CU", u"ClientUser"}));
    options.module = textOf(reader.find({u"MOD", u"Module"}));
    data.programId = textOf(reader.find({u"PID", u"ProgramID"}));
}

/// One of the two services: its level option, its list option, and the messages of their faults.
struct ServiceOptions {
    OptionKey level;
    OptionKey names;
    Message badLevel;
    Message unknownName;
    Message tooMany;
    ServiceListOutcome (*list)(ServiceLevel, std::u16string_view);
};

struct ServiceChoice {
    ServiceLevel level = ServiceLevel::Rejected;
    ServiceListOutcome list;
};

std::optional<ServiceChoice> readService(OptionReader& reader, const ServiceOptions& service) {
    const OptionValue level = reader.find(service.level);
    const std::optional<ServiceLevel> chosen = serviceLevelOf(level.text.view());
    if (!chosen) {
        reader.refuse(service.badLevel, level.text.view());
        return std::nullopt;
    }
    const OptionValue names = reader.find(service.names);
    ServiceListOutcome list = service.list(*chosen, names.text.view());
    if (list.unknownName || list.tooMany) {
        reader.refuse(list.unknownName ? service.unknownName : service.tooMany, names.text.view());
        return std::nullopt;
    }
    return ServiceChoice{*chosen, std::move(list)};
}

void readNativeServices(OptionReader& reader, BaseConnection& connection, TTCConnData& data) {
    const ServiceOptions encryptionOptions{{u"EL", u"EncryptionLevel", u"0"}, {u"ET", u"EncryptionTypes"},
                                           Message::BadEncryptionLevel,       Message::UnknownEncryptionType,
                                           Message::TooManyEncryptionTypes,   encryptionServiceList};
    const ServiceOptions integrityOptions{
        {u"DIL", u"DataIntegrityLevel", u"0"}, {u"DIT", u"DataIntegrityTypes"}, Message::BadIntegrityLevel,
        Message::UnknownIntegrityType,         Message::TooManyIntegrityTypes,  integrityServiceList};
    std::optional<ServiceChoice> encryption = readService(reader, encryptionOptions);
    if (!encryption) {
        return;
    }
    std::optional<ServiceChoice> integrity = readService(reader, integrityOptions);
    if (!integrity) {
        return;
    }
    ServiceListOutcome& encryptionList = encryption->list;
    ServiceListOutcome& integrityList = integrity->list;
    const EncryptionMethod method = connection.options.security.encryptionMethod;
    data.connect.tlsInUse = method != EncryptionMethod::None && method != EncryptionMethod::Database;
    data.connect.forcePortRedirect =
        reader.numberOr<std::uint32_t>({u"FPR", u"ForcePortRedirect", data.connect.tlsInUse ? u"0" : u"1"},
                                       data.connect.tlsInUse ? 0 : 1) != 0;
    if (integrity->level == ServiceLevel::Rejected) {
        const bool servicesWanted = encryption->level != ServiceLevel::Rejected ||
                                    usesSecurityToken(data.authenticationMethod) ||
                                    (data.connect.tlsInUse && !data.connect.forcePortRedirect);
        if (!servicesWanted) {
            encryptionList.ids.clear();
            integrityList.ids.clear();
        }
    }
    data.encryptionTypes.ids = std::move(encryptionList.ids);
    data.integrityTypes.ids = std::move(integrityList.ids);
    data.connect.nativeServicesRequested = !data.encryptionTypes.empty() || !data.integrityTypes.empty();
    data.connect.authenticationMethod = static_cast<std::int32_t>(data.authenticationMethod);
}

} // namespace

std::optional<std::vector<std::u16string>> parseTnsFileList(std::u16string_view value) {
    const bool opens = !value.empty() && value.front() == u'(';
    const bool closes = !value.empty() && value.back() == u')';
    if (opens != closes || (opens && value.size() < 2)) {
        return std::nullopt;
    }
    const std::u16string_view inner = opens ? value.substr(1, value.size() - 2) : value;
    if (inner.find(u',') != std::u16string_view::npos && !opens) {
        return std::nullopt;
    }
    if (inner.find_first_of(u"()") != std::u16string_view::npos) {
        return std::nullopt;
    }
    std::vector<std::u16string> files;
    for (std::size_t start = 0; start <= inner.size();) {
        const std::size_t end = std::min(inner.find(u',', start), inner.size());
        if (end == start) {
            return std::nullopt;
        }
        files.emplace_back(inner.substr(start, end - start));
        start = end + 1;
    }
    return files;
}

ServiceListOutcome encryptionServiceList(ServiceLevel level, std::u16string_view names) {
    return serviceList(level, names, encryptionAlgorithmNames, encryptionAlgorithmNames.size());
}

ServiceListOutcome integrityServiceList(ServiceLevel level, std::u16string_view names) {
    return serviceList(level, names, integrityAlgorithmNames, integrityAlgorithmNames.size());
}

std::optional<std::u16string> parseLocalTimeZoneOffset(std::u16string_view value) {
    std::size_t at = 0;
    char16_t sign = u'+';
    if (at < value.size() && (value[at] == u'-' || value[at] == u'+')) {
        sign = value[at] == u'-' ? u'-' : u'+';
        ++at;
    }
    const auto field = [&](std::u16string& digits) {
        if (at >= value.size() || !isDigit(value[at])) {
            return false;
        }
        digits.assign(1, value[at++]);
        if (at < value.size() && isDigit(value[at])) {
            digits.push_back(value[at++]);
        } else {
            digits.insert(digits.begin(), u'0');
        }
        return true;
    };
    std::u16string hours;
    std::u16string minutes;
    if (!field(hours)) {
        return std::nullopt;
    }
    if (at < value.size() && value[at] == u':') {
        ++at;
    }
    if (!field(minutes)) {
        return std::nullopt;
    }
    if (at < value.size() && !isDigit(value[at])) {
        return std::nullopt;
    }
    std::u16string offset = hours + u":" + minutes;
    if (offset > u"13:00") {
        return std::nullopt;
    }
    return sign + offset;
}

std::u16string localClockTimeZoneOffset() {
    constexpr int minutesPerDay = 1440;
    constexpr int minutesPerHour = 60;
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    std::tm local{};
    gmtime_r(&now, &utc);
    localtime_r(&now, &local);
    int difference = (utc.tm_hour - local.tm_hour) * minutesPerHour + (utc.tm_min - local.tm_min);
    if (utc.tm_yday != local.tm_yday) {
        // Across the end of a year the day of the year runs backwards.
        const bool utcLater =
            (utc.tm_year > local.tm_year) || (utc.tm_year == local.tm_year && utc.tm_yday > local.tm_yday);
        difference += utcLater ? minutesPerDay : -minutesPerDay;
    }
    const int magnitude = difference < 0 ? -difference : difference;
    std::u16string text = twoDigits(magnitude / minutesPerHour) + u":" + twoDigits(magnitude % minutesPerHour);
    return difference >= 0 ? u"-" + text : text;
}

Status readOracleOptions(BaseConnection& connection, BasicValueParser<char16_t>* parser, OracleOptions& options,
                         TTCConnData& data) {
    OptionReader reader(connection, parser);
    readAddressOptions(reader, options);
    readStatementSwitches(reader, options);
    readLocalTimeZone(reader, options);
    readTypeSwitches(reader, options, data);
    readWireOptions(reader, options, data);
    readNamingOptions(reader, options);
    RETURN_IF_FAILED(reader.status());
    readCodePageAndLogon(reader, options, data);
    RETURN_IF_FAILED(reader.status());
    readExecuteOptions(reader, connection, options);
    readSessionTexts(reader, options, data);
    readNativeServices(reader, connection, data);
    options.foreignKeysHint =
        static_cast<std::uint8_t>(reader.number<std::uint32_t>({u"FKH", u"ForeignKeysHint", u"0"}).value_or(0) & 0xFFU);
    return reader.status();
}

} // namespace vantorel
