// The XA open string that a transaction manager passes to xa_open, and the security settings of the data source
// that it names.

#include "oracle/xa/xa_connection.h"

#include "oracle/logon/connection_data.h"
#include "support/base/memory.h"
#include "support/base/scope_exit.h"
#include "support/config/profile.h"
#include "support/text/compare.h"
#include "support/text/decimal.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

namespace vantorel {
namespace {

constexpr std::u16string_view openStringPrefix = u"ORACLE_XA";
constexpr std::size_t longestTraceName = 256;
constexpr std::size_t longestProfileValue = 2047;

/// The keys in the order in which they are searched.
enum class OpenKey {
    HostName,
    PortNumber,
    Sid,
    Account,
    SessionTimeout,
    AppCodePage,
    CursorCacheLimit,
    DescribeCacheLimit,
    WireOptimizations,
    ServiceName,
    EnlistMode,
    DataSource,
    ConversionErrors,
    ConnectTimeout,
    WireProtocolVersion,
    ServerType,
    Trace,
    TraceLibrary32,
    TraceLibrary64,
    TraceFile,
};

struct KeyText {
    OpenKey key;
    std::u16string_view text;
};

// A 64-bit build takes the library of "+TraceDll64" before that of "+TraceDll32".
constexpr bool wideWords = sizeof(void*) == 8;

constexpr std::array<KeyText, 20> openKeys{{
    {OpenKey::HostName, u"+HostName"},
    {OpenKey::PortNumber, u"+PortNumber"},
    {OpenKey::Sid, u"+Sid"},
    {OpenKey::Account, u"+ACC"},
    {OpenKey::SessionTimeout, u"+SesTM"},
    {OpenKey::AppCodePage, u"+AppCodePage"},
    {OpenKey::CursorCacheLimit, u"+CCL"},
    {OpenKey::DescribeCacheLimit, u"+CDL"},
    {OpenKey::WireOptimizations, u"+WPO"},
    {OpenKey::ServiceName, u"+ServiceName"},
    {OpenKey::EnlistMode, u"+K"},
    {OpenKey::DataSource, u"+DataSource"},
    {OpenKey::ConversionErrors, u"+RCCE"},
    {OpenKey::ConnectTimeout, u"+CTO"},
    {OpenKey::WireProtocolVersion, u"+WPV"},
    {OpenKey::ServerType, u"+ServerType"},
    {OpenKey::Trace, u"+Trace"},
    {wideWords ? OpenKey::TraceLibrary64 : OpenKey::TraceLibrary32, wideWords ? u"+TraceDll64" : u"+TraceDll32"},
    {wideWords ? OpenKey::TraceLibrary32 : OpenKey::TraceLibrary64, wideWords ? u"+TraceDll32" : u"+TraceDll64"},
    {OpenKey::TraceFile, u"+TraceFile"},
}};

bool isBlank(char16_t unit) {
    return unit == u' ' || unit == u'\t';
}

/// Where the key begins, compared without regard to case; npos when it is absent.
std::size_t findKey(std::u16string_view text, std::u16string_view key) {
    const auto found = std::search(text.begin(), text.end(), key.begin(), key.end(), [](char16_t left, char16_t right) {
        const auto upper = [](char16_t unit) { return unit >= u'a' && unit <= u'z' ? unit - u'a' + u'A' : unit; };
        return upper(left) == upper(right);
    });
    return found == text.end() ? std::u16string_view::npos : static_cast<std::size_t>(found - text.begin());
}

/// The value behind the key at `position`: after optional blanks, "=", optional blanks, up to the next "+". None
/// when the "=" is missing.
std::optional<std::u16string_view> valueAt(std::u16string_view text, std::size_t position) {
    std::size_t at = position;
    while (at < text.size() && isBlank(text[at])) {
        ++at;
    }
    if (at == text.size() || text[at] != u'=') {
        return std::nullopt;
    }
    ++at;
    while (at < text.size() && isBlank(text[at])) {
        ++at;
    }
    const std::size_t end = std::min(text.find(u'+', at), text.size());
    return text.substr(at, end - at);
}

/// The first character as a small choice: `table[i]` for the digit i, else `otherwise`.
template <typename Value>
Value choiceOf(std::u16string_view value, std::initializer_list<std::pair<char16_t, Value>> choices, Value otherwise) {
    if (!value.empty()) {
        for (const auto& [unit, choice] : choices) {
            if (value.front() == unit) {
                return choice;
            }
        }
    }
    return otherwise;
}

} // namespace

int TTCXaServer::evaluateXaInfo(std::u16string_view openString) {
    constexpr const char* function = "evaluateXaInfo";
    if (openString.size() < openStringPrefix.size() ||
        !strEqualCi(openString.substr(0, openStringPrefix.size()), openStringPrefix)) {
        return -1;
    }
    const auto toNarrow = [this](std::u16string_view value, std::string& narrow) {
        std::array<char, longestTraceName + 1> buffer{};
        std::size_t written = 0;
        if (failed(converter.wnUCS2ToAnsi(std::span(buffer).first(longestTraceName), value, written, appCodePage))) {
            return false;
        }
        narrow.assign(buffer.data(), std::min(written, longestTraceName));
        return true;
    };
    const auto unsigned32 = [](std::u16string_view value, std::uint32_t& number) {
        return succeeded(convert(value, &number));
    };
    const auto unsigned16 = [](std::u16string_view value, std::uint16_t& number) {
        return succeeded(convert(value, &number));
    };

    // Of the two library keys the first that the build's order finds counts; a value of an earlier open string is
    // replaced all the same.
    bool libraryTaken = false;
    for (const KeyText& key : openKeys) {
        const std::size_t position = findKey(openString, key.text);
        if (position == std::u16string_view::npos) {
            continue;
        }
        const std::optional<std::u16string_view> found = valueAt(openString, position + key.text.size());
        if (!found) {
            return -1;
        }
        const std::u16string_view value = *found;
        bool ok = true;
        switch (key.key) {
        case OpenKey::HostName:
            host = value;
            break;
        case OpenKey::PortNumber:
            port = value;
            break;
        case OpenKey::Sid:
            sid = value;
            break;
        case OpenKey::Account: {
            if (value.size() < 2 || !strEqualCi(value.substr(0, 2), u"P/")) {
                return -1;
            }
            const std::u16string_view account = value.substr(2);
            const std::size_t slash = account.find(u'/');
            if (slash == std::u16string_view::npos) {
                return -1;
            }
            const CredentialKey credentialKey = keyLetters_.key();
            ok = succeeded(userBuffer.set(account.substr(0, slash), credentialKey)) &&
                 succeeded(passwordBuffer.set(account.substr(slash + 1), credentialKey)) &&
                 succeeded(connData.userName.init(userBuffer)) && succeeded(connData.password.init(passwordBuffer));
            break;
        }
        case OpenKey::SessionTimeout:
            ok = unsigned32(value, sessionTimeout);
            break;
        case OpenKey::AppCodePage:
            ok = succeeded(convert(value, &appCodePage));
            break;
        case OpenKey::CursorCacheLimit:
            ok = unsigned16(value, cursorCacheLimit);
            break;
        case OpenKey::DescribeCacheLimit:
            ok = unsigned16(value, describeCacheLimit);
            break;
        case OpenKey::WireOptimizations:
            ok = unsigned16(value, wireOptimizations);
            break;
        case OpenKey::ServiceName:
            serviceName = value;
            break;
        case OpenKey::EnlistMode:
            if (!value.empty()) {
                const int digit = value.front() - u'0';
                enlistMode = digit == 2 ? EnlistMode::Deferred : static_cast<EnlistMode>(digit);
            }
            break;
        case OpenKey::DataSource:
            dataSource = value;
            hasDataSource = true;
            break;
        case OpenKey::ConversionErrors:
            ok = unsigned16(value, conversionErrorMode);
            break;
        case OpenKey::ConnectTimeout:
            ok = unsigned32(value, connectTimeout);
            break;
        case OpenKey::WireProtocolVersion:
            connData.wireProtocolVersion = value == u"10"  ? WireProtocolVersion::Level10
                                           : value == u"8" ? WireProtocolVersion::Level8
                                                           : WireProtocolVersion::Level11;
            break;
        case OpenKey::ServerType:
            sessionServerType = choiceOf<std::int32_t>(value, {{u'1', 1}, {u'2', 2}}, 0);
            break;
        case OpenKey::Trace:
            traceMode =
                choiceOf(value, {{u'1', XaTraceRequest::Off}, {u'2', XaTraceRequest::On}}, XaTraceRequest::NotGiven);
            xaTraceTriggered = true;
            break;
        case OpenKey::TraceLibrary32:
        case OpenKey::TraceLibrary64:
            if (!libraryTaken) {
                ok = toNarrow(value, traceLibrary);
                libraryTaken = true;
            }
            break;
        case OpenKey::TraceFile:
            ok = toNarrow(value, traceFileName);
            break;
        }
        if (!ok) {
            return -1;
        }
    }
    connData.clientCodePage = appCodePage;
    connData.applicationCodePage = appCodePage;
    connData.connect.socketTimeoutSeconds = connectTimeout;
    trace(function, "CTO: %d", static_cast<int>(connectTimeout));
    const int result = parseINI();
    trace(function, "rc: %d", result);
    return result;
}

namespace {

/// The odbc.ini file that the environment names; empty for none.
std::string odbcIniFile(const TTCXaServer& connection) {
    constexpr const char* function = "parseINI";
    connection.trace(function, "checking ODBCINI32");
    const char* named = std::getenv("ODBCINI32");
    if (named == nullptr) {
        connection.trace(function, "checking ODBCINI");
        named = std::getenv("ODBCINI");
    }
    return named == nullptr ? std::string() : std::string(named);
}

std::u16string readSetting(const TTCXaServer& connection, const std::string& file, std::u16string_view key,
                           std::u16string_view defaultValue) {
    std::array<char16_t, longestProfileValue + 1> buffer{};
    const std::u16string wideFile(file.begin(), file.end());
    const std::size_t length = zoGetPrivateProfileStringW(connection.dataSource, key, defaultValue,
                                                          std::span(buffer).first(longestProfileValue), wideFile);
    return std::u16string(buffer.data(), std::min(length, longestProfileValue));
}

enum class ListOutcome { Ok, Invalid, TooMany };

/// Reads a list like "(AES256,DES)": one leading "(", names separated by ",", ended by ")" or the end. An empty
/// text gives every algorithm in the table's order.
template <std::size_t Count>
ListOutcome readAlgorithms(std::u16string_view text, const std::array<TTCAlgorithmName, Count>& table, std::size_t most,
                           std::vector<std::uint8_t>& ids) {
    if (text.starts_with(u'(')) {
        text.remove_prefix(1);
    }
    text = text.substr(0, std::min(text.find(u')'), text.size()));
    if (text.empty()) {
        for (const TTCAlgorithmName& algorithm : table) {
            ids.push_back(algorithm.id);
        }
        return ListOutcome::Ok;
    }
    std::size_t names = 0;
    while (true) {
        const std::size_t comma = std::min(text.find(u','), text.size());
        const std::u16string_view name = text.substr(0, comma);
        const auto known = std::find_if(table.begin(), table.end(),
                                        [name](const TTCAlgorithmName& algorithm) { return algorithm.name == name; });
        if (known == table.end()) {
            return ListOutcome::Invalid;
        }
        if (++names > most) {
            return ListOutcome::TooMany;
        }
        ids.push_back(known->id);
        if (comma == text.size()) {
            return ListOutcome::Ok;
        }
        text.remove_prefix(comma + 1);
    }
}

} // namespace

int TTCXaServer::parseINI() {
    constexpr const char* function = "parseINI";
    const std::string file = odbcIniFile(*this);
    // Without a data source there is no section to read: the defaults stand.
    if (file.empty() || !hasDataSource) {
        trace(function, "rc: %d", 0);
        return 0;
    }
    trace(function, "ODBCINI: %s", file.c_str());

    const auto fail = [this](const char* text, std::u16string_view value = {}) {
        trace(function, "%s%s", text, asciiForTrace(value).c_str());
        trace(function, "rc: %d", -1);
        return -1;
    };
    const std::u16string encryptionLevel = readSetting(*this, file, u"EncryptionLevel", u"0");
    if (encryptionLevel.empty() || encryptionLevel[0] < u'0' || encryptionLevel[0] > u'3') {
        return fail("Invalid EncryptionLevel setting: ", encryptionLevel);
    }
    const int encryption = encryptionLevel[0] - u'0';
    std::vector<std::uint8_t> encryptionIds;
    if (encryption <= 1) {
        encryptionIds.push_back(0);
    }
    if (encryption >= 1) {
        const std::u16string types = readSetting(*this, file, u"EncryptionTypes", u"");
        const std::size_t most = encryption == 1 ? 10 : 9;
        switch (readAlgorithms(types, encryptionAlgorithmNames, most, encryptionIds)) {
        case ListOutcome::Invalid:
            return fail("Invalid EncryptionTypes value");
        case ListOutcome::TooMany:
            return fail("Too many EncryptionTypes values");
        case ListOutcome::Ok:
            break;
        }
        if (encryption == 2) {
            encryptionIds.push_back(0);
        }
    }

    const std::u16string integrityLevel = readSetting(*this, file, u"DataIntegrityLevel", u"0");
    if (integrityLevel.empty() || integrityLevel[0] < u'0' || integrityLevel[0] > u'3') {
        return fail("Invalid DataIntegrityLevel setting: ", integrityLevel);
    }
    const int integrity = integrityLevel[0] - u'0';
    std::vector<std::uint8_t> integrityIds;
    if (integrity == 0) {
        if (encryption > 0) {
            integrityIds.push_back(0);
        } else {
            // Neither service: the session negotiates none.
            encryptionIds.clear();
        }
    } else {
        if (integrity == 1) {
            integrityIds.push_back(0);
        }
        const std::u16string types = readSetting(*this, file, u"DataIntegrityTypes", u"");
        const std::size_t most = integrity == 1 ? 2 : 1;
        switch (readAlgorithms(types, integrityAlgorithmNames, most, integrityIds)) {
        case ListOutcome::Invalid:
            return fail("Invalid DataIntegrityTypes value");
        case ListOutcome::TooMany:
            return fail("Too many DataIntegrityTypes values");
        case ListOutcome::Ok:
            break;
        }
        if (integrity == 2) {
            integrityIds.push_back(0);
        }
    }
    connData.encryptionTypes.ids = std::move(encryptionIds);
    connData.integrityTypes.ids = std::move(integrityIds);
    connData.connect.nativeServicesRequested = !connData.encryptionTypes.empty() || !connData.integrityTypes.empty();
    trace(function, "rc: %d", 0);
    return 0;
}

} // namespace vantorel
