#include "framework/statement/file_attributes.h"

#include "framework/connection/driver_traits.h"
#include "framework/statement/attributes.h"
#include "support/base/scope_exit.h"
#include "support/codepage/code_pages.h"
#include "support/text/compare.h"

namespace vantorel {
namespace {

constexpr SQLINTEGER exportOptionsLength = SQL_LEN_BINARY_ATTR(static_cast<SQLINTEGER>(sizeof(ExportOptions)));

Status checkVersion(const ExportOptions& options) {
    return options.version == ExportOptions::currentVersion ? Status::Ok : fail(Error::InvalidAttribute);
}

std::u16string logFileFor(std::u16string_view dataFile) {
    constexpr std::u16string_view extension = u".csv";
    if (dataFile.size() > extension.size() &&
        strEqualCi(dataFile.substr(dataFile.size() - extension.size()), extension)) {
        dataFile.remove_suffix(extension.size());
    }
    return std::u16string(dataFile) + u".log";
}

std::int32_t wideCodePageForExport(std::int32_t fileCodePage, std::int32_t current) {
    if (fileCodePage == codePageUtf16Be || fileCodePage == codePageUtf16Le) {
        return codePageUtf16Le;
    }
    return fileCodePage == codePageUtf8 ? codePageUtf8 : current;
}

Status setExportOptions(BaseStatement& statement, SQLPOINTER value, SQLINTEGER length) {
    if (value == nullptr) {
        return fail(Error::InvalidNullPointer);
    }
    if (length != exportOptionsLength) {
        return fail(Error::InvalidStringLength);
    }
    statement.exportOptions = value;
    return checkVersion(loadUnaligned<ExportOptions>(value));
}

Status exportResult(BaseStatement& statement, const BaseInStringW& dataFile) {
    if (dataFile.isNull() || statement.exportOptions == nullptr) {
        return fail(Error::InvalidNullPointer);
    }
    if (dataFile.givenLength() <= 0 && dataFile.givenLength() != SQL_NTS) {
        return fail(Error::InvalidStringLength);
    }
    const auto options = loadUnaligned<ExportOptions>(statement.exportOptions);
    RETURN_IF_FAILED(checkVersion(options));
    const StatementState state = statement.state();
    if ((state != StatementState::Executed && state != StatementState::CursorOpen) ||
        statement.result.columnCount == 0) {
        return fail(Error::InvalidCursorState);
    }
    const std::u16string logFile = options.writesLog != 0 ? logFileFor(dataFile) : u"";
    if (!driverTraits().switchesCodePageOnExport) {
        return statement.exportResultToFile(dataFile, options, logFile);
    }
    BaseConnection& connection = statement.connection();
    const std::int32_t former = connection.conversion.wideCodePage;
    connection.setWideCodePage(wideCodePageForExport(options.codePage, former));
    const ScopeExit restore([&] { connection.setWideCodePage(former); });
    return statement.exportResultToFile(dataFile, options, logFile);
}

} // namespace

Status setFileAttribute(BaseStatement& statement, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    if (attribute == attributeExportOptions) {
        return setExportOptions(statement, value, length);
    }
    const auto* const name = static_cast<const SQLWCHAR*>(value);
    if (attribute == attributeExportFile) {
        return exportResult(statement, BaseInStringW(name, length));
    }
    RETURN_IF_FAILED(checkStaticResult(statement));
    // Only a length of 0 stands for the name of a file of our own choosing.
    if (name == nullptr && length != 0) {
        return fail(Error::InvalidNullPointer);
    }
    return statement.persistResultAsXml(BaseInStringW(name, length < 0 ? SQL_NTS : length));
}

} // namespace vantorel
