#pragma once

// How a result column of an NRQ server is presented to an ODBC application: its SQL type, sizes, octet length and
// interval code, decided from the column's descriptor, its type-information row and the connection's options.

#include "drda/statement/descriptor.h"
#include "framework/connection/type_table.h"

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>

namespace vantorel {

/// How many bytes a character takes in the application's buffers, as OctetSizeCalculation says.
struct NrqOctetSizes {
    /// The OctetSizeCalculation setting, 0 to 3.
    std::uint16_t calculation = 0;
    /// The application's wide characters are UTF-8.
    bool wideIsUtf8 = false;
    /// The most bytes of one character of the application's 8-bit code page.
    std::uint8_t clientMaxBytes = 1;
};

/// The wide form of a character SQL type (SQL_WCHAR for SQL_CHAR, and so on); any other type as it stands.
[[nodiscard]] SQLSMALLINT nrqWideFormOf(SQLSMALLINT type);

/// The octet length of `characters` characters of the SQL type: at most 2147483647.
[[nodiscard]] SQLLEN nrqOctetLength(SQLLEN characters, SQLSMALLINT sqlType, const NrqOctetSizes& sizes);

class BaseStatement;

/// The octet sizes of the statement's connection and application code pages.
[[nodiscard]] NrqOctetSizes nrqOctetSizes(BaseStatement& statement);

/// What the connection decides of every column's description.
struct NrqColumnSettings {
    std::uint16_t sqlamLevel = 0;
    /// DescribeVarCharAsLVC: LONG VARCHAR columns keep their own type.
    bool describeVarcharAsLong = true;
    /// DescribeCharAsWChar: 0 never, 1 for UTF-8 columns, 2 for columns whose code page is not the application's.
    std::uint8_t describeCharAsWide = 0;
    bool fetchTimestampWithZoneAsTimestamp = false;
    std::int32_t applicationCodePage = 0;
    NrqOctetSizes octetSizes;
    bool hostra = false;
    /// The server's level code is 71.
    bool level71 = false;
    /// BIGINT columns may be compared for equality.
    bool bigintComparable = false;
};

/// The working SQLDA type of a column: a DECIMAL(19,0) counts as BIGINT at SQLAM level 6 and below.
[[nodiscard]] std::uint16_t nrqWorkingColumnType(const DrdaDescriptor& column, const NrqColumnSettings& settings);

/// A column's description, ready for its IRD record.
struct NrqColumnShape {
    SQLSMALLINT conciseType = 0;
    SQLLEN length = 0;
    SQLSMALLINT precision = 0;
    SQLSMALLINT scale = 0;
    SQLLEN octetLength = 0;
    SQLSMALLINT intervalCode = 0;
    /// Bytes that the column's value buffer is made to hold; 0 leaves it as it is.
    std::size_t valueBufferSize = 0;
    /// The fixed length of a CHAR column; 0 for any other.
    std::uint16_t fixedLength = 0;
    /// Attribute 1902: the column may serve in the key condition of an emulated positioned statement.
    bool usableAsKey = true;
};

/// The description of a column whose type row is `row` (for the working type).
[[nodiscard]] NrqColumnShape nrqColumnShape(const DrdaDescriptor& column, std::uint16_t workingType,
                                            const TypeTableRow& row, const NrqColumnSettings& settings);

} // namespace vantorel
