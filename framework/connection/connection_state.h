#pragma once

// The state of a connection beside its options, in one struct for each concern.

#include "framework/connection/cursor_capabilities.h"
#include "framework/diag/odbc.h"
#include "support/os/library.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vantorel {

template <typename Char>
class BasicValueParser;

// Connection attributes beyond those of ODBC.
constexpr SQLINTEGER attributeAnsiApplication = 115;
constexpr SQLINTEGER attributeStatementSwitch = 1043;
constexpr SQLINTEGER attributeWideEncoding = 1061;
constexpr SQLINTEGER attributeSqlTextEncoding = 1062;
constexpr SQLINTEGER attributePoolControl = 1068;
constexpr SQLINTEGER attributeSecret = 1069;
constexpr SQLINTEGER attributePoolInfo = 1070;

/// The values of `attributePoolControl`.
enum class PoolControl : SQLULEN { CloseThisPool = 0, CloseAllPools = 1, ShutDown = 7600 };

/// `attributeSqlTextEncoding` may also set 0 and 4, which read as the application's code page.
enum class ApiTextEncoding : std::uint8_t { ApplicationCodePage = 1, Utf16 = 2, Utf8 = 3 };

enum class TransactionEnd { Commit = SQL_COMMIT, Rollback = SQL_ROLLBACK };

enum class XaState : std::uint8_t {
    None = 0,
    /// The driver's XA layer has given the connection to a transaction.
    Associated = 1,
    /// The application has set SQL_ATTR_ENLIST_IN_XA.
    Enlisted = 2,
};

/// The attributes that are not options as well.
struct ConnectionAttributes {
    SQLUINTEGER accessMode = SQL_MODE_READ_WRITE;
    bool autocommit = true;
    SQLUINTEGER isolation = 0;
    SQLUINTEGER packetSize = 0;
    SQLPOINTER window = nullptr;
    /// Cleared when SQL_ATTR_QUIET_MODE is set to no window.
    bool mayShowWindow = true;
    bool statementSwitch = false;
    bool ansiApplication = false;
};

/// The two code pages themselves are in the connection's `ConversionSettings`.
struct ConnectionEncodings {
    /// Of the texts that the framework converts for a driver that works in 8 bits.
    ApiTextEncoding sqlText = ApiTextEncoding::ApplicationCodePage;
    /// Of wide character data, as conversions read it.
    ApiTextEncoding wideData = ApiTextEncoding::ApplicationCodePage;
    /// The bytes of a unit, and so of the terminator, of the wide code page.
    std::size_t wideUnitSize = 2;
    /// The bytes of a character of the application's code page.
    std::size_t maxCharSize = 4;
    std::size_t minCharSize = 1;
};

/// A flag that statements which run at the same time may set and read.
class SharedFlag {
public:
    SharedFlag() = default;
    SharedFlag(const SharedFlag& other) : value_(bool{other}) {}
    SharedFlag& operator=(const SharedFlag& other) { return *this = bool{other}; }
    SharedFlag& operator=(bool value) {
        value_.store(value, std::memory_order_relaxed);
        return *this;
    }
    operator bool() const { return value_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> value_ = false;
};

/// What a connect finds out, and the state of the session since.
struct SessionState {
    bool connected = false;
    bool transactionOpen = false;
    XaState xa = XaState::None;
    /// The driver has a branch of an XA transaction open, which a disconnect must leave first.
    bool xaBranchOpen = false;
    /// The driver has lost the server for good: the connection cannot go back to a pool.
    SharedFlag dead;

    /// Empty when none was named.
    std::u16string dataSourceName;
    /// The driver's section of the installer's profile.
    std::u16string driverName;
    std::u16string dbmsName;
    /// For a driver that records it here rather than answer SQL_DATABASE_NAME itself.
    std::u16string databaseName;

    /// These three are set when a connect went through the list of alternate servers.
    std::u16string alternateServers;
    std::u16string serverDescription;
    std::u16string serverNameAnswer;

    SQLUINTEGER defaultIsolation = 0;
    CursorCapabilities cursors;
    bool needsLongDataLength = false;
    /// The logon named no user, so the completed connection string names none either.
    bool omitUserFromConnectString = false;
    /// Set by the driver's escape hook: the clause stays as the application wrote it.
    bool keepEscapeClause = false;

    /// The REMARKS column of the catalog results, where it is not the standard one; else 0.
    SQLULEN remarksColumnSize = 0;
    SQLSMALLINT remarksDataType = 0;
};

struct PoolMembership {
    bool isPooled = false;
    std::size_t poolIndex = 0;
    std::size_t entryIndex = 0;
    /// The connection is fresh from its pool and the server has not answered yet, so a call that finds it dead can be
    /// issued again on a replacement without harm.
    std::atomic<bool> failoverPending = false;
};

/// The ODBC translation library through which character data passes.
struct TranslationLibrary {
    using Translate = BOOL(UDWORD option, SWORD sqlType, PTR input, SDWORD inputLength, PTR output, SDWORD capacity,
                           SDWORD* outputLength, UCHAR* message, SWORD messageCapacity, SWORD* messageLength);

    LoadedLibrary library;
    std::u16string path;
    SQLUINTEGER option = 0;
    Translate* dataSourceToDriver = nullptr;
    Translate* driverToDataSource = nullptr;

    bool isLoaded() const { return library != nullptr; }
};

/// An SQLBrowseConnect dialogue, which is under way while it has a parser.
struct BrowseState {
    std::uint16_t level = 0;
    std::unique_ptr<BasicValueParser<char16_t>> accumulated;
};

} // namespace vantorel
