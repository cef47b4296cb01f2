#include "framework/bulk/bulk_files.h"
#include "framework/bulk/bulk_load_file.h"
#include "framework/bulk/bulk_row_source.h"
#include "framework/bulk/messages.h"
#include "framework/diag/error_list.h"
#include "framework/diag/errors.h"
#include "oracle/directpath/direct_path_load.h"
#include "oracle/directpath/messages.h"
#include "oracle/ttc/messages.h"
#include "support/codepage/handle_cache.h"
#include "support/errors/catalog.h"

#include <algorithm>

// The rows of a direct-path load: each source row becomes one row of the stream, cut into pieces where a stream
// ends, where a long value goes on, or where more than 255 values would share a piece.

namespace vantorel {

namespace {

constexpr std::uint32_t toleranceMask = 0x7FFFFFFF;
constexpr std::int32_t noNumber = -1;
constexpr std::size_t quotedCharacters = 28;

/// What a row came to.
enum class RowOutcome : std::uint8_t { Loaded, Rejected, Failed };

/// The message whose text tells how a column was filled.
DirectPathMessage fillingOf(const DirectPathColumnPlan& column) {
    if (column.nullable) {
        return DirectPathMessage::FilledWithNull;
    }
    switch (column.form) {
    case DirectPathForm::Text:
        return DirectPathMessage::FilledWithBlank;
    case DirectPathForm::Binary:
        return DirectPathMessage::FilledWithZeroDigit;
    case DirectPathForm::DateTime:
        return DirectPathMessage::FilledWithFirstDate;
    default:
        return DirectPathMessage::FilledWithZero;
    }
}

/// The last column's second reading of an earlier field of its row, which only a data file can give: the file goes
/// back to the delimiter in front of the field, recorded as the row passed it.
class FieldReread {
public:
    enum class Seek : std::uint8_t { Moved, Missing, Failed };

    /// For a load whose last column takes `field` again; false when the source cannot go back.
    bool attach(BulkRowSource& source, std::uint32_t field) {
        file_ = source.rereadableFile();
        field_ = field;
        if (file_ != nullptr) {
            file_->prepareReread(field_);
        }
        return file_ != nullptr;
    }
    [[nodiscard]] bool active() const { return file_ != nullptr; }
    [[nodiscard]] std::uint32_t field() const { return field_; }

    /// A row begins whose first field is of `firstColumn` (0 at the end of the data).
    void beginRow(std::uint32_t firstColumn) {
        fieldsSeen_ = firstColumn;
        done_ = false;
        if (file_ != nullptr && field_ > 1) {
            // Armed before the file passes the delimiter in front of the field, later in this row.
            file_->prepareReread(field_);
        }
    }
    /// The source returned a field of the current row.
    void sawField(std::uint32_t column) { fieldsSeen_ = std::max(fieldsSeen_, column); }

    /// Moves the file back to the field, which the row beginning at `rowBegin` has passed; `Missing` when the row
    /// never reached it (the delimiter in front of the first field stands before the row, or is the start of the
    /// data).
    Seek seekBack(std::uint64_t rowBegin) {
        const std::uint64_t offset = file_->rereadOffset();
        if (fieldsSeen_ < field_ || (field_ == 1 ? offset > rowBegin : offset < rowBegin)) {
            return Seek::Missing;
        }
        if (failed(file_->seekReadPosition(offset, field_))) {
            return Seek::Failed;
        }
        return Seek::Moved;
    }
    /// The first field read after `seekBack`; true when it is the field again.
    bool cameBack(const BulkField& field) {
        if (field_ == 1) {
            // The rest of the row is read again up to the delimiter in front of the next row, recorded now.
            file_->prepareReread(field_);
        }
        done_ = !field.atEnd() && file_->currentColumn() == field_;
        rowsBegunAfter_ = file_->rowsRead();
        return done_;
    }
    /// The current row's field came again; the row's start is then no longer a guide to where the next one begins.
    [[nodiscard]] bool done() const { return done_; }
    /// Whether the source has begun the next row since the field came again.
    [[nodiscard]] bool nextRowBegun() const { return file_->rowsRead() > rowsBegunAfter_; }

    /// The row was given up: a re-read of the first field starts again from the delimiter in front of the next row.
    void rowRejected() {
        if (file_ != nullptr && field_ == 1) {
            file_->prepareReread(1);
        }
    }

private:
    BulkLoadFile* file_ = nullptr;
    std::uint32_t field_ = 0;
    /// The highest field of the current row that the source has returned.
    std::uint32_t fieldsSeen_ = 0;
    bool done_ = false;
    std::uint32_t rowsBegunAfter_ = 0;
};

} // namespace

/// One pass over the source. The stream goes out whenever it is full; a row that did not fit goes on in the next
/// stream and can then no longer be rejected.
class DirectPathLoad::RowLoop {
public:
    RowLoop(DirectPathLoad& load, BulkRowSource& source, const DirectPathSessionFacts& facts,
            const ConversionContext& context, BaseErrorList& diagnostics, const DirectPathLoadOptions& options)
        : load_(load), source_(source), diagnostics_(diagnostics), options_(options), converter_(facts, context),
          facts_(facts) {}

    TTCStatus run();

private:
    TTCStatus start();
    RowOutcome loadRow();
    RowOutcome loadColumn(std::size_t index);
    RowOutcome putWhole(const DirectPathColumnPlan& column);
    RowOutcome putLong(const DirectPathColumnPlan& column);
    RowOutcome fillColumn(const DirectPathColumnPlan& column, DirectPathMessage warning);
    RowOutcome failColumn(const DirectPathColumnPlan& column);
    RowOutcome reject();
    template <typename Put>
    RowOutcome putOrContinue(Put put, std::size_t size);
    bool advanceTo(std::uint32_t fieldNumber);
    bool rereadField();
    bool passOver();
    bool readNext();
    bool finishRow();
    bool toleranceExceeded();
    TTCStatus flush();
    void finishLog();

    DirectPathLoad& load_;
    BulkRowSource& source_;
    BaseErrorList& diagnostics_;
    const DirectPathLoadOptions& options_;
    DirectPathValueConverter converter_;
    const DirectPathSessionFacts& facts_;
    DirectPathRowPlan plan_;
    DirectPathStreamWriter writer_;
    std::vector<std::uint32_t> fieldOf_;
    /// The highest field that a column takes.
    std::uint32_t highestField_ = 0;
    /// Active when the column map has the last column take an earlier field again.
    FieldReread reread_;
    bool shortRows_ = false;

    BulkField field_;
    std::uint64_t rowBegin_ = 0;
    /// The row has pieces in a stream that went out, so it can no longer be given up.
    bool rowCut_ = false;
    std::vector<std::byte> raw_;
    std::vector<std::byte> value_;

    TTCStatus callStatus_ = TTCStatus::Ok;
    bool sourceFailed_ = false;
    bool rowFailed_ = false;
    bool surplusReported_ = false;
    std::size_t firstRecord_ = 0;
    std::size_t errorsBefore_ = 0;
    std::size_t warningsBefore_ = 0;
    std::size_t rejections_ = 0;
    std::uint32_t rowsRead_ = 0;
    std::size_t rowIndex_ = 0;
    std::size_t columnNumber_ = 0;
};

TTCStatus DirectPathLoad::sendRows(BulkRowSource& source, const DirectPathSessionFacts& facts,
                                   const ConversionContext& context, BaseErrorList& diagnostics,
                                   const DirectPathLoadOptions& options) {
    ZoICUHandleCache ownCache;
    ConversionContext withCache = context;
    if (withCache.converters == nullptr) {
        withCache.converters = &ownCache;
    }
    RowLoop loop(*this, source, facts, withCache, diagnostics, options);
    return loop.run();
}

TTCStatus DirectPathLoad::RowLoop::start() {
    const std::size_t capacity = load_.streamCapacity(options_.bufferSize);
    if (capacity < 2 * directPathLeastRoom || !writer_.prepare(capacity, load_.cursor_.streamLevel)) {
        load_.call_.session().record(TTCStatus::OutOfMemory);
        return TTCStatus::Error;
    }
    plan_ = planDirectPathRow(load_.columns_, facts_, load_.cursor_.streamLevel);
    const std::size_t count = plan_.columns.size();
    // A row of more than 255 columns is cut into pieces, which the short form cannot carry.
    shortRows_ =
        !plan_.hasLongColumn && count <= directPathMaxValuesPerPiece && plan_.fixedRowSize + 3 * count + 4 < capacity;
    fieldOf_ = options_.columnMap;
    if (fieldOf_.empty()) {
        for (std::uint32_t number = 1; number <= count; ++number) {
            fieldOf_.push_back(number);
        }
    }
    // The fields rise from column to column; only the last column may take an earlier field again, which a data
    // file reads a second time.
    const bool rereads = count >= 2 && fieldOf_.size() == count && fieldOf_.back() <= fieldOf_[count - 2];
    const auto rising = fieldOf_.end() - (rereads ? 1 : 0);
    if (fieldOf_.size() != count || !std::is_sorted(fieldOf_.begin(), rising) ||
        std::adjacent_find(fieldOf_.begin(), rising) != rising ||
        std::find(fieldOf_.begin(), fieldOf_.end(), 0U) != fieldOf_.end() ||
        (rereads && !reread_.attach(source_, fieldOf_.back()))) {
        load_.call_.session().record(TTCStatus::BadArgument);
        return TTCStatus::BadArgument;
    }
    highestField_ = *std::max_element(fieldOf_.begin(), fieldOf_.end());
    firstRecord_ = diagnostics_.size();
    errorsBefore_ = diagnostics_.errorCount();
    warningsBefore_ = diagnostics_.warningCount();
    return TTCStatus::Ok;
}

TTCStatus DirectPathLoad::RowLoop::run() {
    if (load_.columns_.empty()) {
        load_.call_.session().record(TTCStatus::BadState);
        return TTCStatus::BadState;
    }
    RETURN_IF_FAILED(start());
    const std::size_t* rowSource = diagnostics_.rowNumberSource();
    const std::size_t* columnSource = diagnostics_.columnNumberSource();
    diagnostics_.setRowNumberSource(&rowIndex_);
    diagnostics_.setColumnNumberSource(&columnNumber_);
    bool stopped = !readNext();
    while (!stopped && !field_.atEnd() && (options_.rowLimit == 0 || rowsRead_ < options_.rowLimit)) {
        rowIndex_ = rowsRead_++;
        const RowOutcome outcome = loadRow();
        rowFailed_ = outcome == RowOutcome::Failed;
        stopped = rowFailed_ || toleranceExceeded();
        const bool full = writer_.room() < directPathLeastRoom || (shortRows_ && writer_.room() < plan_.fixedRowSize);
        if (!stopped && full && flush() != TTCStatus::Ok) {
            stopped = true;
        }
    }
    if (callStatus_ == TTCStatus::Ok && !sourceFailed_ && writer_.used() != 0) {
        ignoreOutcome(flush());
    }
    diagnostics_.setRowNumberSource(rowSource);
    diagnostics_.setColumnNumberSource(columnSource);
    finishLog();
    if (callStatus_ != TTCStatus::Ok) {
        return callStatus_;
    }
    if (rowFailed_ && !sourceFailed_) {
        // A value too large for any stream, in a row that had gone out in part: the load cannot go on.
        load_.call_.session().record(TTCStatus::Error).messageNumber =
            static_cast<std::int32_t>(DirectPathMessage::ValueTooLong);
        return TTCStatus::Error;
    }
    return sourceFailed_ ? TTCStatus::Error : TTCStatus::Ok;
}

TTCStatus DirectPathLoad::RowLoop::flush() {
    callStatus_ = load_.sendStream(writer_.data());
    writer_.clear();
    return callStatus_;
}

bool DirectPathLoad::RowLoop::readNext() {
    field_ = {};
    if (failed(source_.readField(field_))) {
        sourceFailed_ = true;
        return false;
    }
    if (!field_.atEnd() && source_.rowStart() == rowBegin_) {
        reread_.sawField(source_.currentColumn());
    }
    return true;
}

/// Reads again the field that the last column takes, which this row has passed; false when the row never reached
/// it (the field is then missing) or the file cannot go back.
bool DirectPathLoad::RowLoop::rereadField() {
    switch (reread_.seekBack(rowBegin_)) {
    case FieldReread::Seek::Missing:
        return false;
    case FieldReread::Seek::Failed:
        sourceFailed_ = true;
        return false;
    case FieldReread::Seek::Moved:
        break;
    }
    return readNext() && reread_.cameBack(field_);
}

/// Reads the rest of the current field, whose value is not wanted.
bool DirectPathLoad::RowLoop::passOver() {
    while (field_.continued) {
        if (failed(source_.readField(field_))) {
            sourceFailed_ = true;
            return false;
        }
    }
    return true;
}

bool DirectPathLoad::RowLoop::advanceTo(std::uint32_t fieldNumber) {
    while (!field_.atEnd() && source_.rowStart() == rowBegin_ && source_.currentColumn() < fieldNumber) {
        if (!passOver() || !readNext()) {
            return false;
        }
    }
    return !field_.atEnd() && source_.rowStart() == rowBegin_ && source_.currentColumn() == fieldNumber;
}

RowOutcome DirectPathLoad::RowLoop::loadRow() {
    rowBegin_ = source_.rowStart();
    rowCut_ = false;
    reread_.beginRow(field_.atEnd() ? 0 : source_.currentColumn());
    if (!writer_.beginRow(shortRows_)) {
        if (flush() != TTCStatus::Ok || !writer_.beginRow(shortRows_)) {
            return RowOutcome::Failed;
        }
    }
    for (std::size_t index = 0; index < plan_.columns.size(); ++index) {
        columnNumber_ = index + 1;
        const RowOutcome outcome = loadColumn(index);
        if (outcome != RowOutcome::Loaded) {
            return outcome;
        }
    }
    columnNumber_ = 0;
    writer_.endRow();
    return finishRow() ? RowOutcome::Loaded : RowOutcome::Failed;
}

/// Passes over the fields that no column takes, up to the first field of the next row. After a field read again the
/// source may have passed the next row's start before, so the row ends where the source begins a row anew.
bool DirectPathLoad::RowLoop::finishRow() {
    const auto inRow = [this] { return reread_.done() ? !reread_.nextRowBegun() : source_.rowStart() == rowBegin_; };
    while (!field_.atEnd() && inRow()) {
        if (!surplusReported_ && source_.currentColumn() > highestField_) {
            surplusReported_ = true;
            warn(Error::GeneralWarning, BulkMessage::SurplusFields);
        }
        if (!passOver() || !readNext()) {
            return false;
        }
    }
    return true;
}

RowOutcome DirectPathLoad::RowLoop::loadColumn(std::size_t index) {
    const DirectPathColumnPlan& column = plan_.columns[index];
    const bool rereads = reread_.active() && index + 1 == plan_.columns.size();
    const bool present = rereads ? rereadField() : advanceTo(fieldOf_[index]);
    if (sourceFailed_) {
        return RowOutcome::Failed;
    }
    if (!present) {
        return fillColumn(column, DirectPathMessage::FieldMissing);
    }
    if (field_.isNull && !field_.continued) {
        if (!column.nullable) {
            const RowOutcome filled = fillColumn(column, DirectPathMessage::NullInNotNullColumn);
            return filled == RowOutcome::Loaded && !readNext() ? RowOutcome::Failed : filled;
        }
        const RowOutcome put = putOrContinue([this] { return writer_.putNull(); }, 2);
        return put == RowOutcome::Loaded && !readNext() ? RowOutcome::Failed : put;
    }
    return column.isLong ? putLong(column) : putWhole(column);
}

// A value that does not fit the stream ends it: the row's piece is cut, the stream goes out, and the row goes on
// in a piece of flag 6 at the start of the next one.
template <typename Put>
RowOutcome DirectPathLoad::RowLoop::putOrContinue(Put put, std::size_t size) {
    if (put()) {
        return RowOutcome::Loaded;
    }
    if (shortRows_ || size + directPathLeastRoom > writer_.capacity()) {
        // A short row was sized to fit its columns, and a stream of its own would not hold the value either.
        postError(Error::StringRightTruncated);
        return rowCut_ ? RowOutcome::Failed : reject();
    }
    writer_.cutPiece();
    if (flush() != TTCStatus::Ok || !writer_.continueRow()) {
        return RowOutcome::Failed;
    }
    rowCut_ = true;
    return put() ? RowOutcome::Loaded : RowOutcome::Failed;
}

RowOutcome DirectPathLoad::RowLoop::putWhole(const DirectPathColumnPlan& column) {
    raw_.clear();
    const std::int32_t codePage = field_.codePage;
    bool tooLong = false;
    for (;;) {
        if (!field_.isNull && field_.length != 0) {
            const std::size_t room = directPathLongestValue + 1 - std::min(raw_.size(), directPathLongestValue + 1);
            tooLong = tooLong || field_.length >= room;
            raw_.insert(raw_.end(), field_.data, field_.data + std::min(field_.length, room));
        }
        if (!field_.continued) {
            break;
        }
        if (failed(source_.readField(field_))) {
            sourceFailed_ = true;
            return RowOutcome::Failed;
        }
    }
    // The field is converted before the next one is read: a row that it fails can still be given up whole.
    if (tooLong) {
        if (column.form == DirectPathForm::Number || column.form == DirectPathForm::DateTime) {
            std::string quoted(reinterpret_cast<const char*>(raw_.data()), std::min(raw_.size(), quotedCharacters));
            postErrorMsg(Error::General, DirectPathMessage::NumberOrDateTooLong) << quoted + " ...";
        } else {
            postErrorMsg(Error::StringRightTruncated, DirectPathMessage::ValueTooLong);
        }
        return failColumn(column);
    }
    if (failed(converter_.convert(column, raw_, codePage, value_))) {
        return failColumn(column);
    }
    const RowOutcome put = putOrContinue([this] { return writer_.putValue(value_); }, writer_.valueSize(value_.size()));
    return put == RowOutcome::Loaded && !readNext() ? RowOutcome::Failed : put;
}

RowOutcome DirectPathLoad::RowLoop::putLong(const DirectPathColumnPlan& column) {
    if (failed(converter_.beginPieces(column, field_.codePage))) {
        return passOver() ? failColumn(column) : RowOutcome::Failed;
    }
    const RowOutcome opened =
        putOrContinue([this, &column] { return writer_.beginLongPiece(column.utf16Clob); }, directPathLeastRoom);
    if (opened != RowOutcome::Loaded) {
        return opened;
    }
    for (;;) {
        ByteView source(field_.data, field_.isNull ? 0 : field_.length);
        const bool last = !field_.continued;
        bool targetFull = false;
        do {
            ByteSpan space = writer_.longPieceSpace();
            if (space.empty()) {
                writer_.endLongPiece();
                if (!writer_.continueInNewPiece()) {
                    writer_.cutPiece();
                    if (flush() != TTCStatus::Ok || !writer_.continueRow()) {
                        return RowOutcome::Failed;
                    }
                    rowCut_ = true;
                }
                if (!writer_.beginLongPiece(column.utf16Clob)) {
                    return RowOutcome::Failed;
                }
                continue;
            }
            const std::size_t before = space.size();
            if (failed(converter_.convertPiece(source, space, last, targetFull))) {
                writer_.commitLong(before - space.size());
                writer_.endLongPiece();
                if (!passOver()) {
                    return RowOutcome::Failed;
                }
                if (!rowCut_) {
                    return reject();
                }
                // Pieces of the value have gone out: what was written of it stays.
                return readNext() ? RowOutcome::Loaded : RowOutcome::Failed;
            }
            writer_.commitLong(before - space.size());
        } while (!source.empty() || targetFull);
        if (last) {
            break;
        }
        if (failed(source_.readField(field_))) {
            sourceFailed_ = true;
            return RowOutcome::Failed;
        }
    }
    writer_.endLongPiece();
    return readNext() ? RowOutcome::Loaded : RowOutcome::Failed;
}

// A conversion failure gives the row up while it can be given up; after that the column is filled. The failed
// field is the current one.
RowOutcome DirectPathLoad::RowLoop::failColumn(const DirectPathColumnPlan& column) {
    if (!rowCut_) {
        return reject();
    }
    RowOutcome filled = RowOutcome::Loaded;
    if (column.nullable) {
        filled = putOrContinue([this] { return writer_.putNull(); }, 2);
    } else {
        converter_.fill(column, value_);
        filled = putOrContinue([this] { return writer_.putValue(value_); }, writer_.valueSize(value_.size()));
    }
    return filled == RowOutcome::Loaded && !readNext() ? RowOutcome::Failed : filled;
}

RowOutcome DirectPathLoad::RowLoop::fillColumn(const DirectPathColumnPlan& column, DirectPathMessage warning) {
    BaseError& record = postWarningMsg(Error::GeneralWarning, warning);
    const CatalogText filling = winGetString(MessageId(fillingOf(column)));
    record.appendText(u" ").appendText(filling.view());
    if (column.nullable) {
        return putOrContinue([this] { return writer_.putNull(); }, 2);
    }
    converter_.fill(column, value_);
    return putOrContinue([this] { return writer_.putValue(value_); }, writer_.valueSize(value_.size()));
}

RowOutcome DirectPathLoad::RowLoop::reject() {
    writer_.rollbackRow();
    if (!passOver()) {
        return RowOutcome::Failed;
    }
    reread_.rowRejected();
    if (!field_.atEnd() && source_.rowStart() == rowBegin_ && failed(source_.rejectRow(field_))) {
        sourceFailed_ = true;
        return RowOutcome::Failed;
    }
    BaseError& record = postErrorMsg(Error::GeneralWarning, DirectPathMessage::RowRejected);
    record.setColumnNumber(noNumber);
    // The rejection itself does not count against the error tolerance.
    ++rejections_;
    return RowOutcome::Rejected;
}

bool DirectPathLoad::RowLoop::toleranceExceeded() {
    const std::size_t errors = diagnostics_.errorCount() - errorsBefore_;
    const std::size_t warnings = diagnostics_.warningCount() - warningsBefore_;
    const std::size_t errorLimit = (static_cast<std::uint32_t>(options_.errorTolerance) & toleranceMask) + rejections_;
    const std::size_t warningLimit = static_cast<std::uint32_t>(options_.warningTolerance) & toleranceMask;
    const auto stop = [this](BulkMessage message) {
        BaseError& record = postErrorMsg(Error::General, message);
        record.setRowNumber(noNumber);
        record.setColumnNumber(noNumber);
    };
    if (warnings > warningLimit) {
        stop(BulkMessage::TooManyWarnings);
    } else if (errors > errorLimit) {
        if (options_.toleranceExceeded != nullptr) {
            stop(BulkMessage::TooManyErrors);
        }
    } else {
        return false;
    }
    if (options_.toleranceExceeded != nullptr) {
        *options_.toleranceExceeded = true;
    }
    return true;
}

void DirectPathLoad::RowLoop::finishLog() {
    if (options_.logFile == nullptr) {
        return;
    }
    writeBulkLogErrors(&options_.logFile->logFile(), firstRecord_, diagnostics_);
    const std::uint32_t rowsRead = source_.rowsRead() - source_.rowsSkipped();
    ignoreOutcome(options_.logFile->writeLoadSummary(rowsRead, static_cast<std::int64_t>(load_.cursor_.rowsLoaded)));
}

} // namespace vantorel
