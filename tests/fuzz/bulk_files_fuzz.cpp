// The files of a bulk load, which users and other programs write: the XML description and the data file it
// describes, with its quoting, comments, hexadecimal values and references to side files, read field by field.
//
// The input is a byte of choices, the description's length in two bytes (low first), the description and the data.
// Choices: bit 0, read without description; bit 1, blocks of one kilobyte rather than of 64; bits 2 and 3, the field
// delimiter; bit 4, '~' ends a record; bit 5, the first row is skipped; bit 6, every second row is rejected into the
// failed-rows file; bit 7, the third field of each row is read twice.

#include "framework/bulk/bulk_files.h"
#include "framework/bulk/bulk_load_file.h"
#include "framework/connection/options.h"
#include "support/errors/errors.h"
#include "tests/fuzz/fuzz_target.h"

#include <optional>
#include <string>

using namespace vantorel;

namespace {

constexpr char fieldDelimiters[] = {',', '|', '\t', ';'};

/// Reads to the end of the data, or to the first failure, at most so many pieces.
void readAll(BulkLoadFile& reader, std::uint8_t flags) {
    BulkField field;
    bool rejectNext = false;
    bool reread = (flags & 128) != 0;
    std::uint64_t lastRow = ~std::uint64_t(0);
    for (int pieces = 0; pieces < 20000; ++pieces) {
        if (failed(reader.readField(field)) || field.atEnd()) {
            return;
        }
        if (reader.rowStart() != lastRow) {
            lastRow = reader.rowStart();
            rejectNext = (flags & 64) != 0 && !rejectNext;
            if (reread) {
                reader.prepareReread(3);
            }
            if (rejectNext) {
                if (failed(reader.rejectRow(field)) || field.atEnd()) {
                    return;
                }
                lastRow = reader.rowStart();
            }
        }
        if (reread && reader.currentColumn() == 3 && !field.continued && reader.rereadOffset() != 0) {
            // Once a row: back to the recorded delimiter, and the field again.
            const std::uint64_t offset = reader.rereadOffset();
            if (failed(reader.seekReadPosition(offset, 3))) {
                return;
            }
            reread = false;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::useCatalog("alltexts");
    fuzz::InputReader input(data, size);
    const std::uint8_t flags = input.byte();
    const std::string_view description = input.bytes(input.twoBytes());
    const std::string_view content = input.rest();

    const std::filesystem::path& folder = fuzz::scratchFolder();
    fuzz::writeFile(folder / "data.xml", description);
    fuzz::writeFile(folder / "data.csv", content);
    fuzz::writeFile(folder / "data_000001.lob", "side file \xC3\xA4\x00\x01");
    std::filesystem::remove(folder / "failed.csv");

    const PrivateErrorList errors;
    {
        BulkDescription parsed;
        static_cast<void>(parseBulkDescription(description, parsed));
    }
    BulkOptions options;
    options.fieldDelimiter = fieldDelimiters[(flags >> 2) & 3];
    options.recordDelimiter = (flags & 16) != 0 ? '~' : '\0';
    const std::u16string dataName = fuzz::widen((folder / "data.csv").string());
    const std::u16string failedName = fuzz::widen((folder / "failed.csv").string());
    const std::optional<std::u16string_view> descriptionName =
        (flags & 1) != 0 ? std::optional<std::u16string_view>(u"") : std::nullopt;
    BulkLoadFile reader;
    if (succeeded(reader.openW(dataName, descriptionName, std::nullopt, std::u16string_view(failedName),
                               (flags & 2) != 0 ? 1 : 64, options))) {
        if ((flags & 32) == 0 || succeeded(reader.skipRows(1))) {
            readAll(reader, flags);
        }
        static_cast<void>(reader.copyFailedRows());
    }
    static_cast<void>(reader.closeFiles());
    return 0;
}
