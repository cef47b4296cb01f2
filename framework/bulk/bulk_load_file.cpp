/*
 * Sets up and tears down the reader of a bulk data file: buffers, description, log, failed-rows
 * file and data file. The public open functions differ only in how names are given; they all end
 * in `openFiles`, which runs the steps in a fixed order because later ones use what earlier ones
 * found. Above all, the description decides the code page and byte order in which the failed-rows
 * file gets its start line. No data is read here; the state is left so that the first read begins
 * at the first block.
 */
#include "framework/bulk/bulk_load_file.h"

#include "framework/connection/options.h"
#include "support/codepage/code_pages.h"
#include "support/errors/errors.h"

#include <limits>
#include <new>

namespace vantorel {

namespace {

constexpr std::uint32_t bytesPerKilobyte = 1024;
constexpr std::uint32_t fallbackReadBufferKilobytes = 2048;

/// The size that a caller asked for, or the configured one when it is 0 or cannot be held in bytes.
std::uint32_t blockBytesFor(std::uint32_t kilobytes, std::uint32_t configured) {
    // 4194303 kilobytes; one more would make the product 2^32 and wrap to 0 in 32 bits.
    constexpr std::uint32_t largest = std::numeric_limits<std::uint32_t>::max() / bytesPerKilobyte;
    if (kilobytes == 0 || kilobytes > largest) {
        kilobytes = configured;
    }
    // The configured size passes the same test, so the result is at least 1024 bytes: with 0 asked
    // for and 0 configured it is 2048 * 1024 = 2097152.
    if (kilobytes == 0 || kilobytes > largest) {
        kilobytes = fallbackReadBufferKilobytes;
    }
    return kilobytes * bytesPerKilobyte;
}

} // namespace

BulkLoadFile::BulkLoadFile() = default;

BulkLoadFile::~BulkLoadFile() {
    // A destructor has no way to return the outcome; a caller who needs it calls `closeFiles`
    // first.
    ignoreOutcome(closeFiles());
}

std::unique_ptr<std::byte[]> BulkLoadFile::allocateBytes(std::size_t size) {
    std::unique_ptr<std::byte[]> bytes(new (std::nothrow) std::byte[size]);
    if (!bytes) {
        ZoErrorKeeper::addMemoryError();
    }
    return bytes;
}

std::u16string BulkLoadFile::widenBytes(std::string_view bytes) {
    std::u16string wide;
    wide.reserve(bytes.size());
    for (const char byte : bytes) {
        // Going through unsigned char keeps the value where char is signed: byte 0xE9 becomes
        // 0x00E9, not 0xFFE9.
        wide.push_back(static_cast<unsigned char>(byte));
    }
    return wide;
}

// ---------------------------------------------------------------------------------------------------------------------
// Opening and closing

Status BulkLoadFile::openW(std::u16string_view dataFile, std::optional<std::u16string_view> descriptionFile,
                           std::optional<std::u16string_view> logFile,
                           std::optional<std::u16string_view> failedRowsFile, std::uint32_t readBufferKilobytes,
                           const BulkOptions& options) {
    return openFiles(BulkFileName(dataFile), descriptionFile, BulkFileName(logFile), BulkFileName(failedRowsFile),
                     readBufferKilobytes, options);
}

Status BulkLoadFile::open(std::string_view dataFile, std::optional<std::u16string_view> descriptionFile,
                          std::optional<std::string_view> logFile, std::optional<std::string_view> failedRowsFile,
                          std::uint32_t readBufferKilobytes, const BulkOptions& options) {
    return openFiles(BulkFileName(dataFile), descriptionFile, BulkFileName(logFile), BulkFileName(failedRowsFile),
                     readBufferKilobytes, options);
}

Status BulkLoadFile::openDescription(std::u16string_view descriptionFile, const BulkOptions& options) {
    // The absent names make the later steps skip data, log and failed-rows file. Blocks are still
    // allocated, at the configured size.
    return openFiles(BulkFileName(), descriptionFile, BulkFileName(), BulkFileName(), 0, options);
}

Status BulkLoadFile::openFiles(const BulkFileName& dataFile, std::optional<std::u16string_view> descriptionFile,
                               const BulkFileName& logFile, const BulkFileName& failedRowsFile,
                               std::uint32_t readBufferKilobytes, const BulkOptions& options) {
    fieldDelimiter_ = options.fieldDelimiter;
    recordDelimiter_ = options.recordDelimiter;
    // Needs the delimiters set just above, since its tables depend on them.
    classifyBytes();
    resetReadState();
    // Back to the defaults, which stay in force when no description is read; otherwise columns of
    // an earlier load would survive.
    description_ = BulkDescription();
    RETURN_IF_FAILED(allocateBlocks(readBufferKilobytes, options));
    RETURN_IF_FAILED(closeFiles());
    RETURN_IF_FAILED(readDescription(dataFile, descriptionFile));
    swapBytes_ = description_.swapBytes;
    // Must follow the description. A 2097152-byte block holds 1048576 units of UTF-16 but 2097152
    // of 8-bit text.
    unitBytes_ = description_.tableCodePage == codePageUtf16Le ? 2 : 1;
    blockUnits_ = blockSize_ / unitBytes_;
    RETURN_IF_FAILED(openLogFiles(logFile, failedRowsFile));
    return openData(dataFile);
}

void BulkLoadFile::resetReadState() {
    for (Block& block : blocks_) {
        block.units = 0;
        // The buffers stay allocated for reuse, but without this a block of the previous file
        // would pass for the block of the same number in the new one.
        block.number = noBlock;
    }
    current_ = 0;
    nextReadOffset_ = 0;
    resume_ = Resume::First;
    pendingQuote_ = false;
    sideFileActive_ = false;
    position_ = 0;
    dataStart_ = 0;
    currentColumn_ = 0;
    rowStart_ = 0;
    previousRowStart_ = 0;
    wantedColumn_ = 0;
    passedNulls_.clear();
    rowsRead_ = 0;
    rowsSkipped_ = 0;
    rowsToSkip_ = 0;
    skipping_ = false;
    rowOpen_ = false;
    rejecting_ = false;
    // Columns count from 1, so -1 matches none.
    rereadColumn_ = -1;
    rereadOffset_ = 0;
    rowsReadAtReread_.reset();
    lobDirKnown_ = false;
    lobDirLength_ = 0;
    failedRanges_.clear();
}

Status BulkLoadFile::allocateBlocks(std::uint32_t readBufferKilobytes, const BulkOptions& options) {
    const std::uint32_t size = blockBytesFor(readBufferKilobytes, options.readBufferKilobytes);
    if (size != blockSize_ || !blocks_[0].bytes) {
        // Stays 0 until every buffer exists. A failure halfway thus makes the next open allocate
        // afresh, since a requested size is never 0.
        blockSize_ = 0;
        // Frees all three, also the one for re-reads, which would otherwise keep the old size.
        for (Block& block : blocks_) {
            block.bytes.reset();
        }
        blocksInUse_ = 2;
        for (std::size_t index = 0; index < blocksInUse_; ++index) {
            blocks_[index].bytes = allocateBytes(size);
            if (!blocks_[index].bytes) {
                return Status::Failed;
            }
        }
        unescaped_ = allocateBytes(size);
        lobBuffer_ = allocateBytes(std::size_t(size) + 1);
        if (!unescaped_ || !lobBuffer_) {
            return Status::Failed;
        }
        blockSize_ = size;
    }
    return Status::Ok;
}

Status BulkLoadFile::readDescription(const BulkFileName& dataFile, std::optional<std::u16string_view> descriptionFile) {
    if (descriptionFile) {
        // An empty name asks for no description, whereas an absent one has it derived from the
        // data-file name below.
        if (descriptionFile->empty()) {
            return Status::Ok;
        }
        return readBulkDescription(*descriptionFile, description_);
    }
    if (!dataFile.given()) {
        return Status::Ok;
    }
    // An 8-bit name is widened unit by unit, which the file layer narrows back to the same bytes.
    const std::u16string dataName = dataFile.isWide() ? std::u16string(dataFile.wide()) : widenBytes(dataFile.narrow());
    return readBulkDescription(loadDescriptionName(dataName), description_);
}

Status BulkLoadFile::openLogFiles(const BulkFileName& logFile, const BulkFileName& failedRowsFile) {
    const auto openForAppending = [](const BulkFileName& name, OsFile& file) {
        if (!name.given() || name.empty()) {
            return Status::Ok;
        }
        const FileOpen flags = FileOpen::Create | FileOpen::Append;
        // Only UTF-16 names are converted; 8-bit ones go to the system as the bytes they are.
        return name.isWide() ? openBulkFile(name.wide(), flags, file) : bosFileOpen(name.narrow(), flags, file);
    };
    RETURN_IF_FAILED(openForAppending(logFile, logFile_));
    RETURN_IF_FAILED(openForAppending(failedRowsFile, failedRowsFile_));
    if (!logFile_.isOpen() && !failedRowsFile_.isOpen()) {
        return Status::Ok;
    }
    std::string line;
    // Called even without a log, because it also formats `line`, which the failed-rows file needs.
    // Both files so carry the same time.
    RETURN_IF_FAILED(writeBulkLogHeader(logFile_.isOpen() ? &logFile_ : nullptr, line, true));
    if (!failedRowsFile_.isOpen()) {
        return Status::Ok;
    }
    const std::string encoded = inDataFileEncoding(line, description_.tableCodePage, swapBytes_);
    return bosFileWrite(failedRowsFile_, currentFilePosition, bytesOf(std::string_view(encoded)));
}

Status BulkLoadFile::openData(const BulkFileName& dataFile) {
    // Cleared before opening and set only after success, so a failed open leaves no name behind.
    // At most one of the two is filled, as `dataNameIsWide_` tells.
    dataFileNameW_.clear();
    dataFileName_.clear();
    dataNameIsWide_ = dataFile.isWide();
    if (!dataFile.given()) {
        return Status::Ok;
    }
    if (dataFile.isWide()) {
        RETURN_IF_FAILED(openBulkFile(dataFile.wide(), FileOpen::Read, dataFile_));
        dataFileNameW_ = dataFile.wide();
    } else {
        RETURN_IF_FAILED(bosFileOpen(dataFile.narrow(), FileOpen::Read, dataFile_));
        dataFileName_ = dataFile.narrow();
    }
    return Status::Ok;
}

Status BulkLoadFile::closeFiles() {
    Status outcome = Status::Ok;
    for (OsFile* file : {&dataFile_, &failedRowsFile_, &logFile_, &lobFile_}) {
        // Makes repeated calls harmless: with nothing open the result is Ok. A failed close does
        // not keep the remaining files from being closed.
        if (file->isOpen()) {
            outcome = bosFileClose(*file);
        }
    }
    return outcome;
}

const BulkColumnDescription* BulkLoadFile::column(std::uint32_t number) const {
    // The lower bound is tested first, so that 0 gives null and never reaches the subtraction;
    // column 1 is at index 0.
    return number >= 1 && number <= description_.columns.size() ? &description_.columns[number - 1] : nullptr;
}

Status BulkLoadFile::writeLoadSummary(std::int64_t rowsRead, std::int64_t rowsLoaded) {
    return writeBulkSummary(logFile_.isOpen() ? &logFile_ : nullptr, rowsRead, rowsLoaded, true);
}

} // namespace vantorel
