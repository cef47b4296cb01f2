// The conversions of parameter values, in both directions, with what the statement's descriptors say about them.

#include "framework/convert/c_to_sql.h"
#include "framework/convert/sql_to_c.h"
#include "framework/params/bound_value.h"
#include "framework/params/messages.h"

#include <algorithm>

namespace vantorel {
namespace {

/// Whether a text holds the phrase, with any number in the place of its placeholder.
bool containsPhrase(std::u16string_view text, std::u16string_view phrase) {
    constexpr std::u16string_view placeholder = u"%d1";
    const std::size_t split = phrase.find(placeholder);
    if (split == std::u16string_view::npos) {
        return false;
    }
    const std::size_t start = text.find(phrase.substr(0, split));
    return start != std::u16string_view::npos &&
           text.find(phrase.substr(split + placeholder.size()), start + split) != std::u16string_view::npos;
}

} // namespace

void BaseStatement::tagParameterErrors(const ErrorMark& mark, SQLUSMALLINT number) {
    const std::span<const ErrorPtr> records = mark.since();
    if (records.empty()) [[likely]] {
        return;
    }
    const CatalogText phrase = connection().getResourceStringW(ParamsMessage::InParameter);
    for (const ErrorPtr& record : records) {
        if (!containsPhrase(record->getErrorTextW(), phrase.view())) {
            record->restartParameters().appendText(phrase.view()) << number;
        }
    }
}

Status BaseStatement::convertParameterToSql(SQLUSMALLINT number, ByteView value, ValueTarget target,
                                            std::size_t& length) {
    return convertParameterToSql(number, value, target, length, getParamRecord(number).description(number));
}

Status BaseStatement::convertParameterToSql(SQLUSMALLINT number, ByteView value, ValueTarget target,
                                            std::size_t& length, const SqlDescription& column) {
    const BaseIPDRecord& parameter = getParamRecord(number);
    if (target.codePage == 0) {
        target.codePage = parameter.codePage;
    }
    std::optional<std::int16_t> numericScale;
    if (parameter.boundParameter <= apd().count()) {
        numericScale = apd().record(parameter.boundParameter).scale;
    }
    return convertCToSql(conversionContext(), parameter.getBoundCType(), column, value, target, length, numericScale);
}

Status BaseStatement::convertToBoundParameter(SQLUSMALLINT number, std::optional<ValueSource> value) {
    // Output values may arrive with the last result, by when the application may have reset its parameters.
    if (number > apd().count() || number > ipd().count() || apd().record(number).dataPtr == nullptr) {
        return Status::Ok;
    }
    const BaseAXDRecord& binding = apd().record(number);
    const BaseIPDRecord& parameter = ipd().record(number);
    const SQLSMALLINT cType = parameter.getBoundCType();
    const std::size_t terminatorSize = terminatorSizeOfCType(connection(), cType);
    const BoundElement element = binding.element(execution.setIndex);
    const BaseOutString output(element.data, binding.octetLength, element.octetLength, element.indicator,
                               std::max<std::size_t>(terminatorSize, 1));
    if (!value) {
        return output.setNull(terminatorSize);
    }
    if (value->codePage == 0) {
        value->codePage = parameter.codePage;
    }
    const ErrorMark mark;
    PiecewiseValue wholeValue;
    const Status status = convertSqlToC(conversionContext(), parameter.description(number), cType, *value, output,
                                        wholeValue, binding.numericLayout());
    tagParameterErrors(mark, number);
    return status;
}

} // namespace vantorel
