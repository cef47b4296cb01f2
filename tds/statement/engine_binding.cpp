/*
 * Carries the engine's calls over to one framework statement, so both work on the same state and
 * the binding holds only a reference. Result calls write the statement's result shape, and column
 * and parameter values go through the statement's own conversions. Setters take effect at once, so
 * their order matters where two of them write the same field.
 */
#include "tds/statement/engine_binding.h"

#include "framework/statement/statement.h"
#include "tds/readers/records.h"

#include <utility>

namespace vantorel {

TdsStatementBinding::TdsStatementBinding(BaseStatement& statement) : statement_(statement) {
    // Points into the statement, so the engine and the framework share one piece state; the
    // statement must therefore exist first and outlive the binding.
    columnPiece = &statement.reading.piece;
}

const ConversionSettings& TdsStatementBinding::conversion() {
    return statement_.conversionSettings();
}

ZoICUHandleCache& TdsStatementBinding::converters() {
    return statement_.statementConverterCache();
}

DataObjectPools& TdsStatementBinding::streamPools() {
    return statement_.pools();
}

SswpIRD& TdsStatementBinding::rowDescriptor() {
    // The cast is unchecked: the statement's row descriptor must really be an SswpIRD.
    return static_cast<SswpIRD&>(statement_.ird());
}

std::unique_ptr<SswpIRD> TdsStatementBinding::makeComputeDescriptor() {
    return makeDescriptor<SswpIRD>(statement_.connection(), statement_);
}

void TdsStatementBinding::describeResult(std::uint16_t columns) {
    ResultShape& result = statement_.result;
    result.columnCount = columns;
    // Clears the hidden count of an earlier result, so setHiddenColumnCount has to come after this
    // call.
    result.hiddenColumnCount = 0;
    result.described = true;
}

void TdsStatementBinding::setHiddenColumnCount(std::uint16_t hidden) {
    statement_.result.hiddenColumnCount = hidden;
}

void TdsStatementBinding::markDescribed(bool withoutColumns) {
    ResultShape& result = statement_.result;
    if (withoutColumns) {
        result.columnCount = 0;
    }
    // A description already made is kept: with 5 columns described, false leaves 5, while true has
    // set 0 above and leaves the hidden count alone.
    if (!result.described) {
        result.described = true;
        result.columnCount = 0;
        result.hiddenColumnCount = 0;
    }
}

Status TdsStatementBinding::deliverColumn(std::uint16_t column, SQLSMALLINT cType, const BaseOutString& output,
                                          const ValueSource& value) {
    return statement_.convertColumnToC(column, cType, output, value);
}

const std::vector<LongNumericLiteral>& TdsStatementBinding::longNumericLiterals() {
    return statement_.prepared.longNumericLiterals;
}

std::uint16_t TdsStatementBinding::parameterCount() {
    return statement_.getParamCount();
}

BaseIPDRecord& TdsStatementBinding::parameterRecord(std::uint16_t number) {
    return statement_.getParamRecord(number);
}

BaseAXD& TdsStatementBinding::parameterBindings() {
    return statement_.apd();
}

std::size_t TdsStatementBinding::currentParameterSet() {
    return statement_.currentParamSet();
}

Status TdsStatementBinding::convertParameter(std::uint16_t number, ByteView value, ValueTarget target,
                                             std::size_t& length) {
    return statement_.convertParameterToSql(number, value, target, length);
}

SQLULEN TdsStatementBinding::queryTimeout() {
    return statement_.options.queryTimeout;
}

StatementType TdsStatementBinding::statementType() {
    return statement_.prepared.type;
}

void TdsStatementBinding::exchangeCursorOptions(SQLULEN& cursorType, SQLULEN& concurrency) {
    // Swapping hands the old values back to the caller, so a second call with the same variables
    // restores them.
    std::swap(statement_.options.cursorType, cursorType);
    std::swap(statement_.options.concurrency, concurrency);
}

} // namespace vantorel
