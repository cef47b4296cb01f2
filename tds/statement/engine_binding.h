#pragma once

#include "tds/types/engine_state.h"

namespace vantorel {

class BaseStatement;

/// A framework statement as the engine sees it: each of the engine's calls goes to the statement's own state. The SQL
/// Server statement derives from it, as does any framework statement on which the engine reads and writes.
class TdsStatementBinding : public TdsEngineStatement {
public:
    const ConversionSettings& conversion() override;
    ZoICUHandleCache& converters() override;
    DataObjectPools& streamPools() override;

    SswpIRD& rowDescriptor() override;
    std::unique_ptr<SswpIRD> makeComputeDescriptor() override;
    void describeResult(std::uint16_t columns) override;
    void setHiddenColumnCount(std::uint16_t hidden) override;
    void markDescribed(bool withoutColumns) override;
    Status deliverColumn(std::uint16_t column, SQLSMALLINT cType, const BaseOutString& output,
                         const ValueSource& value) override;
    const std::vector<LongNumericLiteral>& longNumericLiterals() override;

    std::uint16_t parameterCount() override;
    BaseIPDRecord& parameterRecord(std::uint16_t number) override;
    BaseAXD& parameterBindings() override;
    std::size_t currentParameterSet() override;
    Status convertParameter(std::uint16_t number, ByteView value, ValueTarget target, std::size_t& length) override;

    SQLULEN queryTimeout() override;
    StatementType statementType() override;
    void exchangeCursorOptions(SQLULEN& cursorType, SQLULEN& concurrency) override;

protected:
    /// The statement is the derived object itself, constructed before this part of it.
    explicit TdsStatementBinding(BaseStatement& statement);
    ~TdsStatementBinding() override = default;

private:
    BaseStatement& statement_;
};

} // namespace vantorel
