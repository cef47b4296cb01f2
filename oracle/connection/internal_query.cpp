// A statement of the driver's own: its binds and columns are owned by the query, its rows read a block at a time.

#include "oracle/connection/internal_query.h"

#include "oracle/connection/connection.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace vantorel {
namespace {

constexpr std::int16_t nullIndicator = -1;
constexpr std::uint8_t databaseForm = 1;

} // namespace

struct InternalQuery::Bind {
    std::uint32_t position = 0;
    OracleType type = OracleType::Varchar2;
    std::vector<std::byte> value;
    std::int16_t indicator = 0;
    std::uint16_t length = 0;
    TTCBind* entry = nullptr;
};

struct InternalQuery::Column {
    OracleType type = OracleType::Varchar2;
    std::uint32_t width = 0;
    std::size_t stride = 0;
    std::vector<std::byte> data;
    std::vector<std::int16_t> indicators;
    std::vector<std::uint16_t> lengths;
    TTCDefine* entry = nullptr;
};

InternalQuery::InternalQuery(Or8Connection& connection) : connection_(connection) {}

InternalQuery::~InternalQuery() {
    if (cursor_) {
        ignoreOutcome(connection_.freeTtcCursor(cursor_));
    }
}

void InternalQuery::bindText(std::uint32_t position, std::u16string_view value) {
    std::string converted;
    Bind bind;
    bind.position = position;
    if (failed(connection_.newSqlTextFromUtf16(value, converted))) {
        // The text cannot reach the server; the run reports it.
        bind.indicator = nullIndicator;
    }
    const auto* bytes = reinterpret_cast<const std::byte*>(converted.data());
    bind.value.assign(bytes, bytes + converted.size());
    binds_.push_back(std::move(bind));
}

void InternalQuery::bindBytes(std::uint32_t position, OracleType type, std::span<const std::byte> value) {
    Bind bind;
    bind.position = position;
    bind.type = type;
    bind.value.assign(value.begin(), value.end());
    binds_.push_back(std::move(bind));
}

void InternalQuery::defineText(std::uint32_t width) {
    Column column;
    column.width = width;
    columns_.push_back(std::move(column));
}

void InternalQuery::defineBytes(OracleType type, std::uint32_t width) {
    Column column;
    column.type = type;
    column.width = width;
    columns_.push_back(std::move(column));
}

Status InternalQuery::defineColumns() {
    for (std::size_t index = 0; index < columns_.size(); ++index) {
        Column& column = columns_[index];
        // Text elements are padded to 4 bytes by the engine.
        column.stride = column.type == OracleType::Varchar2 ? (column.width + 3) & ~std::size_t{3} : column.width;
        column.data.assign(column.stride * rowsPerFetch_, std::byte{0});
        column.indicators.assign(rowsPerFetch_, 0);
        column.lengths.assign(rowsPerFetch_, 0);
        const TTCStatus status = cursor_->defineColumn(
            column.entry, static_cast<std::uint32_t>(index + 1), column.data.data(), column.width, column.type, 0,
            databaseForm, column.indicators.data(), column.lengths.data(), nullptr, nullptr, {});
        if (connection_.checkTtcResult(status) != 0) {
            return Status::Failed;
        }
    }
    return Status::Ok;
}

Status InternalQuery::run(std::u16string_view text, std::uint32_t rowsPerFetch) {
    rowsPerFetch_ = std::max<std::uint32_t>(rowsPerFetch, 1);
    rowsInBlock_ = 0;
    row_ = 0;
    started_ = false;
    ended_ = false;
    if (!cursor_) {
        RETURN_IF_FAILED(connection_.newTtcCursor(cursor_));
    }
    if (connection_.checkTtcResult(cursor_->setSqlText(text, false)) != 0) {
        return Status::Failed;
    }
    for (Bind& bind : binds_) {
        bind.entry = nullptr;
        bind.length = static_cast<std::uint16_t>(std::min<std::size_t>(bind.value.size(), UINT16_MAX));
        if (bind.value.empty()) {
            bind.value.push_back(std::byte{0});
            bind.indicator = nullIndicator;
        }
    }
    std::vector<Bind*> ordered;
    for (Bind& bind : binds_) {
        ordered.push_back(&bind);
    }
    std::sort(ordered.begin(), ordered.end(), [](const Bind* a, const Bind* b) { return a->position < b->position; });
    for (Bind* bind : ordered) {
        const TTCStatus status = cursor_->bindParameter(bind->entry, bind->position, bind->value.data(),
                                                        static_cast<std::uint32_t>(bind->value.size()), bind->type,
                                                        &bind->indicator, &bind->length, nullptr, nullptr);
        if (connection_.checkTtcResult(status) != 0) {
            return Status::Failed;
        }
    }
    RETURN_IF_FAILED(defineColumns());
    const bool query = !columns_.empty();
    const std::uint32_t mode = query ? connection_.queryExecuteOption() : connection_.autoCommitOption;
    const ExecuteMode executeMode = mode != 0 ? ExecuteMode::ExecuteAndCommit : ExecuteMode::Execute;
    const std::uint32_t iterations = query ? 0 : 1;
    std::uint32_t prefetched = rowsPerFetch_;
    std::uint32_t* asked = query && connection_.ora.rowsWithExecute() ? &prefetched : nullptr;
    TTCStatus status = TTCStatus::WouldBlock;
    for (;;) {
        status = connection_.ora.usesExecuteMode2() ? cursor_->executeMode2(iterations, executeMode, query, asked)
                                                    : cursor_->executeMode1(iterations, executeMode, asked);
        if (status != TTCStatus::WouldBlock) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(connection_.ora.asyncSleepTime));
        prefetched = rowsPerFetch_;
    }
    const std::int32_t checked = connection_.checkTtcResult(status);
    if (checked != 0 && checked != statusValue(TTCStatus::NoData)) {
        return Status::Failed;
    }
    fetchedBefore_ = cursor_->rowCount;
    if (asked != nullptr && prefetched != 0) {
        // The first `next` stands on the first of these rows.
        rowsInBlock_ = prefetched;
        ended_ = prefetched < rowsPerFetch_;
    }
    return Status::Ok;
}

Status InternalQuery::fetchBlock() {
    const TTCStatus status =
        connection_.ora.usesExecuteMode2() ? cursor_->fetchMode2(rowsPerFetch_) : cursor_->fetchMode1(rowsPerFetch_);
    const std::int32_t checked = connection_.checkTtcResult(status);
    if (checked != 0 && checked != statusValue(TTCStatus::NoData)) {
        return Status::Failed;
    }
    const auto fetched = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        cursor_->rowCount - std::min<std::uint64_t>(cursor_->rowCount, fetchedBefore_), rowsPerFetch_));
    fetchedBefore_ = cursor_->rowCount;
    rowsInBlock_ = fetched;
    ended_ = checked == statusValue(TTCStatus::NoData) || fetched < rowsPerFetch_;
    return Status::Ok;
}

Status InternalQuery::next(bool& atEnd) {
    atEnd = false;
    if (started_ && row_ + 1 < rowsInBlock_) {
        ++row_;
        return Status::Ok;
    }
    if (!started_ && rowsInBlock_ != 0) {
        started_ = true;
        row_ = 0;
        return Status::Ok;
    }
    if (started_ && ended_) {
        atEnd = true;
        return Status::Ok;
    }
    started_ = true;
    RETURN_IF_FAILED(fetchBlock());
    row_ = 0;
    atEnd = rowsInBlock_ == 0;
    return Status::Ok;
}

std::optional<std::u16string> InternalQuery::text(std::size_t column) const {
    const std::optional<ByteView> value = bytes(column);
    if (!value) {
        return std::nullopt;
    }
    std::u16string converted;
    if (failed(connection_.newUtf16FromSqlText(
            std::string_view(reinterpret_cast<const char*>(value->data()), value->size()), converted))) {
        return std::nullopt;
    }
    return converted;
}

std::optional<ByteView> InternalQuery::bytes(std::size_t column) const {
    if (column >= columns_.size() || row_ >= rowsInBlock_) {
        return std::nullopt;
    }
    const Column& entry = columns_[column];
    if (entry.indicators[row_] == nullIndicator) {
        return std::nullopt;
    }
    const std::size_t length = std::min<std::size_t>(entry.lengths[row_], entry.width);
    return ByteView(entry.data.data() + row_ * entry.stride, length);
}

std::uint64_t InternalQuery::rowCount() const {
    return cursor_ ? cursor_->rowCount : 0;
}

} // namespace vantorel
