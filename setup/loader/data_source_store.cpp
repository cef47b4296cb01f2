#include "setup/loader/data_source_store.h"

#include "setup/loader/messages.h"
#include "support/config/odbc_profiles.h"
#include "support/errors/errors.h"
#include "support/text/compare.h"
#include "support/text/copy.h"

#include <algorithm>
#include <odbcinst.h>
#include <string>
#include <vector>

namespace vantorel {
namespace {

constexpr char dataSourcesFile[] = ".odbc.ini";
constexpr char fileDsnSection[] = "ODBC";
constexpr char driverKey[] = "Driver";
constexpr std::string_view dataSourceKey = "DSN";

/// The installer library reads a longer line as two.
constexpr std::size_t longestLine = 999;

struct Entry {
    std::string key;
    std::string value;
};

bool isLineBreak(char character) {
    return character == '\n' || character == '\r';
}

Entry makeEntry(std::string_view key, std::string_view value) {
    Entry entry{std::string(key), std::string(value)};
    std::erase_if(entry.value, isLineBreak);
    return entry;
}

bool fitsOneLine(const Entry& entry) {
    return std::ranges::none_of(entry.key, isLineBreak) && entry.key.size() + 1 + entry.value.size() <= longestLine;
}

Status statusOf(BOOL result) {
    return result != 0 ? Status::Ok : Status::Failed;
}

Status writeFileDataSource(const driverDSNName& request, const std::vector<Entry>& entries) {
    // This fails for a file that does not exist yet.
    SQLWriteFileDSN(request.fileName, fileDsnSection, nullptr, nullptr);
    for (const Entry& entry : entries) {
        RETURN_IF_FAILED(
            statusOf(SQLWriteFileDSN(request.fileName, fileDsnSection, entry.key.c_str(), entry.value.c_str())));
    }
    return Status::Ok;
}

/// The installer removes a data source's section but leaves its name in the list of data sources, where an
/// administrator would still show it.
BOOL removeSectionAndListing(const char* dataSource) {
    const BOOL removed = SQLRemoveDSNFromIni(dataSource);
    if (removed != 0 && *dataSource != '\0') {
        SQLWritePrivateProfileString(dataSourceListSection, dataSource, nullptr, dataSourcesFile);
    }
    return removed;
}

Status writeNamedDataSource(driverDSNName& request, const std::vector<Entry>& entries) {
    const Entry listing = makeEntry(request.dataSourceName, request.driverName);
    if (listing.key.empty() || !fitsOneLine(listing)) {
        return Status::Failed;
    }
    SQLRemoveDSNFromIni(request.dataSourceName);
    if (listing.key != request.previousDataSourceName) {
        removeSectionAndListing(request.previousDataSourceName);
        strCopy(request.previousDataSourceName, listing.key);
    }
    const auto write = [](const char* section, const Entry& entry) {
        return statusOf(SQLWritePrivateProfileString(section, entry.key.c_str(), entry.value.c_str(), dataSourcesFile));
    };
    RETURN_IF_FAILED(write(dataSourceListSection, listing));
    for (const Entry& entry : entries) {
        RETURN_IF_FAILED(write(request.dataSourceName, entry));
    }
    return Status::Ok;
}

/// Without a key it answers the whole section, as key=value; for each entry.
std::optional<std::string> readFileEntry(const driverDSNName& request, const char* key) {
    constexpr WORD longestAnswer = 32000;
    std::string answer(longestAnswer + 1, '\0');
    WORD length = 0;
    if (SQLReadFileDSN(request.fileName, fileDsnSection, key, answer.data(), longestAnswer, &length) == 0) {
        return std::nullopt;
    }
    return std::string(answer.c_str());
}

/// Some of these are parts of values that hold a ";", and have no entry.
std::vector<std::string> possibleFileKeys(const driverDSNName& request) {
    const std::string section = readFileEntry(request, nullptr).value_or("");
    std::vector<std::string> keys;
    for (std::size_t start = 0; start < section.size();) {
        const std::size_t end = std::min(section.find(';', start), section.size());
        keys.push_back(section.substr(start, std::min(section.find('=', start), end) - start));
        start = end + 1;
    }
    return keys;
}

} // namespace

Status readStoredAttributes(const driverDSNName& request, std::string_view dataSource, SetupAttributeList& list) {
    constexpr OdbcProfile profile = OdbcProfile::DataSources;
    const bool inFile = request.isFileDsn != 0;
    if (!inFile && dataSource.empty()) {
        return Status::Ok;
    }
    for (const std::string& key : inFile ? possibleFileKeys(request) : readInstallerKeys(profile, dataSource)) {
        const std::optional<std::string> value =
            inFile ? readFileEntry(request, key.c_str()) : readInstallerEntry(profile, dataSource, key).value_or("");
        if (value && !strEqualCi(key, driverKey)) {
            RETURN_IF_FAILED(setValueOfKey(list, key, *value));
        }
    }
    return Status::Ok;
}

bool fitsDataSourceLine(std::string_view key, std::string_view value) {
    return fitsOneLine(makeEntry(key, value));
}

Status applyChanges(const nd* attributes, driverDSNName& request) {
    if (request.requestCode != ODBC_ADD_DSN && request.requestCode != ODBC_CONFIG_DSN) {
        return Status::Ok;
    }
    const bool inFile = request.isFileDsn != 0;
    std::vector<Entry> entries{makeEntry(driverKey, inFile ? request.driverName : request.driverLibraryPath)};
    for (const nd* node = attributes; node != nullptr; node = node->next) {
        if (node->key != dataSourceKey) {
            entries.push_back(makeEntry(node->key, node->value));
        }
    }
    if (const auto unfit = std::ranges::find_if_not(entries, fitsOneLine); unfit != entries.end()) {
        return fail(SetupLoaderMessage::TextTooLong, unfit->key);
    }
    return inFile ? writeFileDataSource(request, entries) : writeNamedDataSource(request, entries);
}

Status removeDataSource(const driverDSNName& request, const char* dataSource) {
    if (request.isFileDsn != 0) {
        return fail(SetupLoaderMessage::CannotRemoveDataSource, request.fileName);
    }
    if (removeSectionAndListing(dataSource) == 0) {
        return fail(SetupLoaderMessage::CannotRemoveDataSource, dataSource);
    }
    return Status::Ok;
}

} // namespace vantorel
