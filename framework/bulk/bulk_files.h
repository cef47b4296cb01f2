#pragma once

// The files of a bulk export or load, for the side that writes them and the side that reads them: the names that go
// with a data file, the XML description of its columns, and the lines of the log and the failed-rows file.

#include "support/base/status.h"
#include "support/os/file.h"
#include "support/os/local_time.h"

#include <cstdint>
#include <span>
#include <sql.h>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

class BufferedFile;
class ZoErrorList;

// ---------------------------------------------------------------------------------------------------------------------
// File names

/// The description a load looks for when it is given none: a final ".csv" (letters in any case) becomes ".xml", any
/// other name gets ".xml" appended, so that t.txt is described by t.txt.xml.
[[nodiscard]] std::u16string loadDescriptionName(std::u16string_view dataFile);

/// The data-file name without its extension: the text before the last "." of its file name. A file name without "."
/// or one whose only "." is its first character is kept whole: dir.d/out gives dir.d/out.
[[nodiscard]] std::u16string bulkBaseName(std::u16string_view dataFile);

/// What an export names its description: the base name and ".xml".
[[nodiscard]] std::u16string exportDescriptionName(std::u16string_view dataFile);

/// The name of an export's side file: the base name, "_", the counter in six digits or more, ".lob". The first side
/// file of t.csv is t_000001.lob.
[[nodiscard]] std::u16string lobSideFileName(std::u16string_view dataFile, std::uint64_t counter);

/// The name that the system knows a bulk file by: its UTF-16 name in UTF-8, as the export's streams give it. Every file
/// of a bulk operation goes by it, so that a load opens the very files that an export wrote.
Status bulkSystemFileName(std::u16string_view path, std::string& name);

/// Opens a file of a bulk operation by its system name.
Status openBulkFile(std::u16string_view path, FileOpen flags, OsFile& file);

/// What ends the directory part of a name.
template <typename Char>
constexpr const Char* directorySeparatorsOf() {
    if constexpr (sizeof(Char) == 1) {
        return "/:";
    } else {
        return u"/:";
    }
}

/// The length of the directory in front of a file name: up to and including the last "/" or ":"; 0 when there is none.
template <typename Char>
[[nodiscard]] std::size_t directoryPrefixLength(std::basic_string_view<Char> path) {
    const std::size_t last = path.find_last_of(std::basic_string_view<Char>(directorySeparatorsOf<Char>()));
    return last == std::basic_string_view<Char>::npos ? 0 : last + 1;
}

/// The file name behind the directory: what an export writes into a LOB reference.
template <typename Char>
[[nodiscard]] std::basic_string_view<Char> withoutDirectory(std::basic_string_view<Char> path) {
    return path.substr(directoryPrefixLength(path));
}

// ---------------------------------------------------------------------------------------------------------------------
// Data files

/// The code page under which a field's bytes are raw: the content of a binary column's side file, taken as it is.
inline constexpr std::int32_t bulkRawCodePage = 0;

/// The code page of a data file that is read without a description.
inline constexpr std::int32_t bulkUndescribedCodePage = 4;

/// Every LOB reference begins so, letters in any case; the export writes it in capitals.
inline constexpr std::string_view lobReferencePrefix = "{HX LOBFILE ";
/// The longest side-file name that a reference may hold, in characters.
inline constexpr std::size_t maxLobReferenceName = 1024;

/// Every load start line, in the log and in the failed-rows file, begins so. A failed-rows file is itself a data file
/// of the same description, and its start lines are comments. The reader takes the line feed that directly follows
/// such a comment as part of it, so that the line becomes no row of one NULL field and, with a record delimiter
/// configured, does not join the first value behind it. Other comments keep their line ends.
inline constexpr std::string_view loadStartCommentPrefix = "/*-----Load Started: ";

/// Whether a block comment, given from its "/*" up to and including its "*/", is a load start line. The units are
/// bytes of an 8-bit data file or the 16-bit units of a UTF-16 one, in the machine's order.
[[nodiscard]] bool isLoadStartComment(std::string_view comment);
[[nodiscard]] bool isLoadStartComment(std::u16string_view comment);

// ---------------------------------------------------------------------------------------------------------------------
// Description files

/// One column of a description file, as a load reads it. Columns are paired with a table's by position; the name
/// serves only messages and is taken as it stands, without decoding.
struct BulkColumnDescription {
    std::u16string name;
    /// An SQL type, the C type of an integer (which carries its sign), or one of the `bulkType` codes.
    std::int32_t type = 0;
    /// "length" or "precision".
    std::uint32_t length = 0;
    std::int32_t scale = 0;
    std::u16string sourceCodePageName;
    /// 0 when the description names none.
    std::int32_t sourceCodePage = 0;
    std::u16string lobCodePageName;
    /// The code page of the column's side files: "externalfilecodepage"; for a character column without it, the
    /// source code page or else the table's; otherwise `bulkRawCodePage`.
    std::int32_t lobCodePage = bulkRawCodePage;
    /// SQL_NULLABLE, SQL_NO_NULLS or SQL_NULLABLE_UNKNOWN.
    std::int32_t nullable = SQL_NULLABLE_UNKNOWN;
    /// 1-based position in the description.
    std::int32_t ordinal = 0;
};

struct BulkDescription {
    std::u16string tableCodePageName;
    /// The code page of the data file. UTF-16BE is given as UTF-16LE with `swapBytes`.
    std::int32_t tableCodePage = bulkUndescribedCodePage;
    /// The data file is UTF-16BE: every unit is to be byte-swapped after reading.
    bool swapBytes = false;
    std::vector<BulkColumnDescription> columns;
};

/// Reads and checks a description file. Every column is examined before a failure is returned, so that one reading
/// posts every error; warnings leave the description usable. After a failure the description holds what was read.
Status readBulkDescription(std::u16string_view path, BulkDescription& description);
/// The same for a name in 8-bit text of the given code page.
Status readBulkDescription(std::string_view path, std::int32_t pathCodePage, BulkDescription& description);
/// The same for the contents of a file.
Status parseBulkDescription(std::string_view document, BulkDescription& description);

/// One column as an export describes it.
struct BulkDescribedColumn {
    /// In UTF-8.
    std::string name;
    /// The concise SQL type: it chooses the attributes written.
    SQLSMALLINT sqlType = 0;
    /// What the driver gives as the column's bulk type: it names the type.
    SQLSMALLINT typeCode = 0;
    /// Length of character and binary columns.
    SQLULEN columnSize = 0;
    /// Of decimal columns.
    SQLULEN precision = 0;
    SQLSMALLINT scale = 0;
    SQLSMALLINT nullable = SQL_NULLABLE_UNKNOWN;
    /// The column's own code page, for character columns.
    std::int32_t codePage = 0;
    /// The code page of its side files; written only where it differs from the column's own.
    std::int32_t lobCodePage = 0;
};

/// The description of a data file in the given code page, as the export writes it: UTF-8 behind its byte-order mark,
/// every line ended by one line feed. A code page that has no converter name fails.
Status formatBulkDescription(std::int32_t tableCodePage, std::span<const BulkDescribedColumn> columns,
                             std::string& document);

/// Creates the description file anew (an existing one is overwritten) and writes it.
Status writeBulkDescription(std::u16string_view path, std::int32_t tableCodePage,
                            std::span<const BulkDescribedColumn> columns);

// ---------------------------------------------------------------------------------------------------------------------
// Log and failed-rows files

/// "YYYY-MM-DD hh:mm:ss".
[[nodiscard]] std::string formatBulkDateTime(const os_time& time);

/// The line that opens a load's log and failed-rows file: "/*-----Load Started: " ... "*/" and a line feed. Without
/// `load` the word is "Export".
[[nodiscard]] std::string bulkLogStartLine(const os_time& time, bool load = true);

/// The line that an export appends to its log before anything else: a line feed, "// ", the date and time, a line feed.
[[nodiscard]] std::string bulkExportStartLine(const os_time& time);

/// Formats the load start line of the present moment into `line` and, when a file is given, writes it there.
Status writeBulkLogHeader(const OsFile* file, std::string& line, bool load = true);

/// A log line re-encoded for a data file: unchanged for 8-bit code pages; for UTF-16 one 16-bit unit a character, in
/// the data file's byte order.
[[nodiscard]] std::string inDataFileEncoding(std::string_view line, std::int32_t tableCodePage, bool bigEndian);

/// Writes a line for every diagnostic of the list from the given position on ("Row: 3; column: 2; error: ..."), after
/// a line for the out-of-memory condition when the list records one. Nothing happens without a file. Write failures
/// are not reported, and the list is left as it was.
void writeBulkLogErrors(const OsFile* file, std::size_t firstPosition, const ZoErrorList& errors);
void writeBulkLogErrors(BufferedFile* file, std::size_t firstPosition, const ZoErrorList& errors);

/// Writes the three summary lines of a load, or with `load` false of an export. Nothing happens without a file.
Status writeBulkSummary(const OsFile* file, std::int64_t rowsRead, std::int64_t rowsDone, bool load);
Status writeBulkSummary(BufferedFile* file, std::int64_t rowsRead, std::int64_t rowsDone, bool load);

} // namespace vantorel
