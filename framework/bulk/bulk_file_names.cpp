/*
 * Derives the names of a bulk operation's companion files from the data-file name and turns UTF-16
 * names into the UTF-8 names that files are opened by. The naming functions work on text alone and
 * touch no file. For t.csv, load and export arrive at the same description name, t.xml.
 */
#include "framework/bulk/bulk_files.h"

#include "support/os/file_name.h"
#include "support/text/compare.h"

namespace vantorel {
namespace {

constexpr std::u16string_view descriptionExtension = u".xml";
constexpr std::u16string_view commaSeparatedExtension = u".csv";
constexpr std::u16string_view sideFileExtension = u".lob";
constexpr std::size_t sideFileCounterDigits = 6;
/// A UTF-16 unit, or half a surrogate pair, takes at most so many bytes of UTF-8.
constexpr std::size_t maxUtf8BytesPerUnit = 3;

std::u16string counterText(std::uint64_t counter) {
    std::u16string digits;
    // The body runs before the test, so that 0 yields a digit and pads to 000000; 1234567 keeps
    // its seven digits.
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + counter % 10));
        counter /= 10;
    } while (counter != 0);
    if (digits.size() < sideFileCounterDigits) {
        digits.insert(0, sideFileCounterDigits - digits.size(), u'0');
    }
    return digits;
}

} // namespace

Status bulkSystemFileName(std::u16string_view path, std::string& name) {
    // Sized for the longest possible result, then cut to the real length: the 5 units of t.csv get
    // 15 bytes and keep 5.
    name.assign(path.size() * maxUtf8BytesPerUnit, '\0');
    const std::optional<std::size_t> length = zoGetUTF8StrFromUTF16Str(path, name);
    if (!length) {
        return Status::Failed;
    }
    name.resize(*length);
    return Status::Ok;
}

Status openBulkFile(std::u16string_view path, FileOpen flags, OsFile& file) {
    std::string name;
    RETURN_IF_FAILED(bulkSystemFileName(path, name));
    return bosFileOpen(std::string_view(name), flags, file);
}

std::u16string loadDescriptionName(std::u16string_view dataFile) {
    const std::size_t extension = commaSeparatedExtension.size();
    // Strictly longer, so that a file called just .csv becomes .csv.xml.
    if (dataFile.size() > extension &&
        strEqualCi(dataFile.substr(dataFile.size() - extension), commaSeparatedExtension)) {
        dataFile.remove_suffix(extension);
    }
    std::u16string name(dataFile);
    name += descriptionExtension;
    return name;
}

std::u16string bulkBaseName(std::u16string_view dataFile) {
    const std::size_t slash = dataFile.find_last_of(u'/');
    const std::size_t fileStart = slash == std::u16string_view::npos ? 0 : slash + 1;
    // Sought in the whole path, so the dot may belong to a directory: in dir.d/out it is at 3,
    // before the file name at 6.
    const std::size_t dot = dataFile.find_last_of(u'.');
    // A leading "." marks a hidden file, not an extension.
    if (dot == std::u16string_view::npos || dot <= fileStart) {
        return std::u16string(dataFile);
    }
    return std::u16string(dataFile.substr(0, dot));
}

std::u16string exportDescriptionName(std::u16string_view dataFile) {
    return bulkBaseName(dataFile) + std::u16string(descriptionExtension);
}

std::u16string lobSideFileName(std::u16string_view dataFile, std::uint64_t counter) {
    return bulkBaseName(dataFile) + u"_" + counterText(counter) + std::u16string(sideFileExtension);
}

} // namespace vantorel
