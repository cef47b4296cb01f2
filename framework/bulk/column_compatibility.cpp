/*
 * Judges whether a described column can be loaded into a table column and turns the findings into
 * message lines. checkBulkColumn() reads the facts of the table column from the statement, has a
 * Comparison choose a rule by the column's type and test the described type against it, and then
 * formats a line for each finding. Lines are appended behind the terminator of the caller's
 * buffer, which must therefore hold a terminated text before the first one. TypesIncompatible
 * alone marks a pair as impossible to load; the other findings leave that flag as it is.
 */
#include "framework/bulk/column_compatibility.h"

#include "framework/bulk/bulk_files.h"
#include "framework/convert/bulk_types.h"
#include "framework/diag/errors.h"
#include "framework/statement/statement.h"
#include "support/codepage/code_pages.h"
#include "support/errors/catalog.h"
#include "support/errors/param_string.h"
#include "support/text/decimal.h"

#include <algorithm>
#include <initializer_list>

namespace vantorel {
namespace {

using enum BulkMessage;

bool isOneOf(std::int32_t type, std::initializer_list<std::int32_t> types) {
    return std::ranges::find(types, type) != types.end();
}

// Groups of description types.

bool isCharacter(std::int32_t type) {
    return isOneOf(type, {SQL_CHAR, SQL_VARCHAR, SQL_LONGVARCHAR});
}

bool isUnicode(std::int32_t type) {
    return isOneOf(type, {SQL_WCHAR, SQL_WVARCHAR, SQL_WLONGVARCHAR});
}

// These types set no length that could be compared with a column size, so a bounded column gets
// MayBeTooLong from them whatever its size.
bool isLongText(std::int32_t type) {
    return type == SQL_LONGVARCHAR || type == SQL_WLONGVARCHAR;
}

// SQL_LONGVARBINARY is left out, and rules that accept it test for it by itself.
bool isBinary(std::int32_t type) {
    return type == SQL_BINARY || type == SQL_VARBINARY;
}

// Small means at most 16 bits, the integers that a REAL column takes without a message. Signed and
// unsigned types are listed apart, but isSmallInteger() accepts both.
constexpr std::int32_t smallSignedIntegers[] = {SQL_C_STINYINT, SQL_C_SSHORT};
constexpr std::int32_t smallUnsignedIntegers[] = {SQL_C_UTINYINT, SQL_C_USHORT};
constexpr std::int32_t largeIntegers[] = {SQL_C_SLONG, SQL_C_ULONG, SQL_C_SBIGINT, SQL_C_UBIGINT};

bool isSmallInteger(std::int32_t type) {
    return std::ranges::find(smallSignedIntegers, type) != std::end(smallSignedIntegers) ||
           std::ranges::find(smallUnsignedIntegers, type) != std::end(smallUnsignedIntegers);
}

bool isLargeInteger(std::int32_t type) {
    return std::ranges::find(largeIntegers, type) != std::end(largeIntegers);
}

bool isInteger(std::int32_t type) {
    return isSmallInteger(type) || isLargeInteger(type);
}

bool isBigInteger(std::int32_t type) {
    return type == SQL_C_SBIGINT || type == SQL_C_UBIGINT;
}

// Covers the binary and the decimal floating-point types. Rules that accept some of them without a
// message test those first and use this group for the rest.
bool isFloating(std::int32_t type) {
    return isOneOf(type, {SQL_REAL, SQL_DOUBLE, bulkTypeDecfloat16, bulkTypeDecfloat34});
}

bool isTemporal(std::int32_t type) {
    return isOneOf(type, {SQL_DATE, SQL_TIME, SQL_TIMESTAMP, bulkTypeDateTimeWithZone});
}

/// What a character table column takes with a conversion from text.
bool isScalarBesidesText(std::int32_t type) {
    return isBinary(type) || type == SQL_LONGVARBINARY || type == SQL_BIT || isInteger(type) || isFloating(type) ||
           isTemporal(type);
}

// These code pages can represent text from any source page, so a column in one of them gets no
// code page finding.
bool isUnicodeCodePage(std::int32_t codePage) {
    return codePage == codePageUtf8 || codePage == codePageUtf16Be || codePage == codePageUtf16Le;
}

/// The integer types that a table's integer column takes without a message, by the column's type code.
struct IntegerColumn {
    // The struct has to stay an aggregate: initialized in place, the arrays behind the two lists
    // live as long as the table below. A constructor taking the lists would leave them pointing at
    // arrays that are gone.
    std::initializer_list<std::int32_t> codes;
    std::initializer_list<std::int32_t> fitting;
    /// The decimal digits for the digit rule; 0 for an unsigned column, which takes the sign rule.
    std::uint32_t digits;
};

// The digits are the longest decimal that fits whatever its value: a signed 16-bit column ends at
// 32767, so 4 digits fit and 5 may not. The fitting types keep to the signedness of the column, so
// SQL_C_UTINYINT into SQL_C_SSHORT is reported as a possible range problem.
const IntegerColumn integerColumns[] = {
    {{SQL_C_STINYINT, SQL_TINYINT}, {SQL_BIT, SQL_C_STINYINT}, 2},
    {{SQL_C_UTINYINT}, {SQL_BIT, SQL_C_UTINYINT}, 0},
    {{SQL_C_SSHORT, SQL_SMALLINT}, {SQL_BIT, SQL_C_STINYINT, SQL_C_SSHORT}, 4},
    {{SQL_C_USHORT}, {SQL_BIT, SQL_C_UTINYINT, SQL_C_USHORT}, 0},
    {{SQL_C_SLONG, SQL_INTEGER}, {SQL_BIT, SQL_C_STINYINT, SQL_C_SSHORT, SQL_C_SLONG}, 9},
    {{SQL_C_ULONG}, {SQL_BIT, SQL_C_UTINYINT, SQL_C_USHORT, SQL_C_ULONG}, 0},
    {{SQL_C_SBIGINT}, {SQL_BIT, SQL_C_STINYINT, SQL_C_SSHORT, SQL_C_SLONG, SQL_C_SBIGINT}, 18},
    {{SQL_C_UBIGINT}, {SQL_BIT, SQL_C_UTINYINT, SQL_C_USHORT, SQL_C_ULONG, SQL_C_UBIGINT}, 0},
};

/// The decimal digits that a decimal column needs in front of its point to take every value of an integer type.
std::uint32_t integerDigits(std::int32_t type) {
    switch (type) {
    case SQL_BIT:
        return 1;
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT:
        return 3;
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
        return 5;
    case SQL_C_SLONG:
    case SQL_C_ULONG:
        return 10;
    case SQL_C_SBIGINT:
        return 19;
    default:
        return 20;
    }
}

// Applies the rules to one pair of columns. It keeps references to both arguments, which must
// outlive it, and is good for a single run(), which moves the findings out. `n_` and `s_` are the
// described length and scale; for a decimal, `n_` is the whole precision, fraction included.
class Comparison {
public:
    Comparison(const BulkTableColumn& table, const BulkColumnDescription& description)
        : table_(table), described_(description), type_(description.type), n_(description.length),
          s_(description.scale) {}

    BulkColumnFindings run() {
        // Comes before the type rules, so this line precedes theirs. A description whose
        // nullability is unknown counts as one that may bring nulls; a table column whose
        // nullability is unknown raises nothing.
        if (table_.nullable == SQL_NO_NULLS && described_.nullable != SQL_NO_NULLS) {
            add(ColumnNotNullable);
        }
        judgeTypes();
        return std::move(findings_);
    }

private:
    // The one place that sets the flag, so findings must be added through here for it to agree
    // with the messages.
    void add(BulkMessage message) {
        findings_.messages.push_back(message);
        findings_.incompatible = findings_.incompatible || message == TypesIncompatible;
    }
    void addIf(bool condition, BulkMessage message) {
        if (condition) {
            add(message);
        }
    }
    void fractionAndRange() {
        add(FractionLost);
        add(MayBeOutOfRange);
    }

    /// Digits in front of the point, taken as an unsigned 32-bit number as the stored rules take them.
    std::uint32_t describedIntegerDigits() const {
        return static_cast<std::uint32_t>(n_ - static_cast<std::uint32_t>(s_));
    }

    // Picks the rule by the table column's type alone; the rule then looks at the described type.
    // Table columns are recognized under several codes, such as SQL_FLOAT beside SQL_DOUBLE or
    // SQL_NUMERIC beside SQL_DECIMAL, whereas the rules test a described type under SQL_DOUBLE and
    // SQL_DECIMAL. A column type without a rule is incompatible with every description.
    void judgeTypes() {
        const std::int32_t column = table_.type;
        if (isOneOf(column, {SQL_CHAR, SQL_VARCHAR, SQL_LONGVARCHAR})) {
            // The flag says whether the column has a size to exceed; the long types have none and
            // get no length finding.
            return intoCharacter(column != SQL_LONGVARCHAR);
        }
        if (isOneOf(column, {SQL_WCHAR, SQL_WVARCHAR, SQL_WLONGVARCHAR})) {
            return intoUnicode(column != SQL_WLONGVARCHAR);
        }
        if (isOneOf(column, {SQL_BINARY, SQL_VARBINARY, SQL_LONGVARBINARY})) {
            return intoBinary(column != SQL_LONGVARBINARY);
        }
        if (column == SQL_BIT) {
            return intoBit();
        }
        for (const IntegerColumn& integer : integerColumns) {
            if (isOneOf(column, integer.codes)) {
                return intoInteger(integer);
            }
        }
        switch (column) {
        case SQL_REAL:
            return intoReal();
        case SQL_FLOAT:
        case SQL_DOUBLE:
            return intoDouble();
        case bulkTypeDecfloat16:
        case bulkTypeDecfloat34:
            return intoDecimalFloat(column == bulkTypeDecfloat34);
        case SQL_DATE:
        case SQL_TYPE_DATE:
            return intoDate();
        case SQL_TIME:
        case SQL_TYPE_TIME:
            return intoTime();
        case SQL_TIMESTAMP:
        case SQL_TYPE_TIMESTAMP:
        case bulkTypeDateTimeWithZone:
            return intoTimestamp(column == bulkTypeDateTimeWithZone);
        case SQL_NUMERIC:
        case SQL_DECIMAL:
            return intoDecimal();
        default:
            return add(TypesIncompatible);
        }
    }

    void intoCharacter(bool bounded) {
        if (isCharacter(type_)) {
            // The page of the table decides: a UTF-8 column takes any source page silently, while
            // a UTF-8 source into a column of another, non-Unicode page is reported.
            const bool samePage = table_.codePage == described_.sourceCodePage || isUnicodeCodePage(table_.codePage);
            addIf(!samePage, CodePagesDiffer);
            // Equal sizes pass: a description of 20 into a column of 20 gives nothing, into a
            // column of 19 it gives MayBeTooLong.
            addIf(bounded && (type_ == SQL_LONGVARCHAR || table_.size < n_), MayBeTooLong);
        } else if (isUnicode(type_)) {
            addIf(!isUnicodeCodePage(table_.codePage), CodePagesDiffer);
            addIf(bounded && (type_ == SQL_WLONGVARCHAR || table_.size < n_), MayBeTooLong);
        } else {
            add(isScalarBesidesText(type_) ? NeedsTextConversion : TypesIncompatible);
        }
    }

    // Makes no code page check, unlike intoCharacter(), as the column itself is of a Unicode type.
    void intoUnicode(bool bounded) {
        if (isCharacter(type_) || isUnicode(type_)) {
            addIf(bounded && (isLongText(type_) || table_.size < n_), MayBeTooLong);
        } else {
            add(isScalarBesidesText(type_) ? NeedsTextConversion : TypesIncompatible);
        }
    }

    void intoBinary(bool bounded) {
        if (isBinary(type_)) {
            addIf(bounded && table_.size < n_, MayBeTooLong);
        } else if (type_ == SQL_LONGVARBINARY) {
            addIf(bounded, MayBeTooLong);
        } else {
            add(isCharacter(type_) ? NeedsTextConversion : TypesIncompatible);
        }
    }

    // A number other than 0 or 1 is a range matter. A decimal with a scale of at least 1 is also
    // told that its fraction goes, as are the floating-point types.
    void intoBit() {
        if (type_ == SQL_BIT) {
            return;
        }
        if (isInteger(type_)) {
            add(MayBeOutOfRange);
        } else if (isFloating(type_) || (type_ == SQL_DECIMAL && s_ >= 1)) {
            fractionAndRange();
        } else {
            add(type_ == SQL_DECIMAL ? MayBeOutOfRange : TypesIncompatible);
        }
    }

    // The order of the tests matters, since the fitting types are themselves integers and would
    // otherwise get a range message. For a signed column the whole precision is held against the
    // digits. Into SQL_INTEGER with its 9 digits, DECIMAL(9,2) gives FractionLost, DECIMAL(10,0)
    // gives MayBeOutOfRange and DECIMAL(10,2) gives both.
    void intoInteger(const IntegerColumn& integer) {
        if (isOneOf(type_, integer.fitting)) {
            return;
        }
        if (isInteger(type_)) {
            add(MayBeOutOfRange);
        } else if (isFloating(type_)) {
            fractionAndRange();
        } else if (type_ != SQL_DECIMAL) {
            // An unsigned column gets a range finding for any decimal, however short, because the
            // decimal may be negative.
            add(TypesIncompatible);
        } else if (integer.digits == 0) {
            s_ > 0 ? fractionAndRange() : add(MayBeOutOfRange);
        } else if (n_ <= integer.digits) {
            addIf(s_ != 0, FractionLost);
        } else {
            s_ > 0 ? fractionAndRange() : add(MayBeOutOfRange);
        }
    }

    /// A decimal description into a floating-point column that holds `maximumDigits` in front of its point and
    /// `exactDigits` exactly.
    void floatRule(std::uint32_t maximumDigits, std::uint32_t exactDigits) {
        // The range is judged by the digits in front of the point, the precision by all digits,
        // and a range finding excludes the other. With the limits 38 and 8 of a REAL column,
        // DECIMAL(7,2) passes, DECIMAL(10,2) may lose precision and DECIMAL(38,0) may be out of
        // range.
        if (describedIntegerDigits() < maximumDigits) {
            addIf(n_ >= exactDigits, PrecisionMayBeLost);
        } else {
            add(MayBeOutOfRange);
        }
    }

    void intoReal() {
        if (type_ == SQL_BIT || isSmallInteger(type_) || type_ == SQL_REAL) {
            return;
        }
        // A REAL has 24 significant bits, enough for any 16-bit integer but not for all 32-bit
        // ones: 16777217 cannot be held exactly.
        if (isLargeInteger(type_)) {
            add(PrecisionMayBeLost);
        } else if (isFloating(type_)) {
            add(MayBeOutOfRange);
        } else if (type_ == SQL_DECIMAL) {
            floatRule(38, 8);
        } else {
            add(TypesIncompatible);
        }
    }

    void intoDouble() {
        // The 53 significant bits of a double hold every 32-bit integer, so only the 64-bit types
        // go on to the precision finding.
        if (type_ == SQL_BIT || (isInteger(type_) && !isBigInteger(type_)) || type_ == SQL_REAL ||
            type_ == SQL_DOUBLE) {
            return;
        }
        if (isBigInteger(type_)) {
            // SQL_REAL and SQL_DOUBLE have returned by now, which leaves the two decimal
            // floating-point types for the range finding below.
            add(PrecisionMayBeLost);
        } else if (isFloating(type_)) {
            add(MayBeOutOfRange);
        } else if (type_ == SQL_DECIMAL) {
            floatRule(308, 17);
        } else {
            add(TypesIncompatible);
        }
    }

    void intoDecimalFloat(bool wide) {
        // Descriptions that no rule names, text and dates among them, are refused as by every other numeric column.
        const bool fits = type_ == SQL_BIT || type_ == SQL_REAL || type_ == bulkTypeDecfloat16 ||
                          (wide ? isInteger(type_) || type_ == bulkTypeDecfloat34
                                : isSmallInteger(type_) || type_ == SQL_C_SLONG || type_ == SQL_C_ULONG);
        if (fits) {
            return;
        }
        // Tested by itself because it has a message of its own, for both widths of the column.
        if (type_ == SQL_DOUBLE) {
            add(DoubleIntoDecimalFloat);
        } else if (!wide && isBigInteger(type_)) {
            add(PrecisionMayBeLost);
        } else if (!wide && type_ == bulkTypeDecfloat34) {
            add(MayBeOutOfRange);
        } else if (type_ == SQL_DECIMAL) {
            // The second limit is the first precision that is reported: 16 digits pass into the
            // narrow type and 34 into the wide one.
            wide ? floatRule(6145, 35) : floatRule(385, 17);
        } else {
            add(TypesIncompatible);
        }
    }

    /// DATE and TIMESTAMP columns take a decimal of up to eight digits in front of its point.
    void decimalIntoDate(bool keepsFraction) {
        // DECIMAL(14,6) has 8 digits in front of its point: a TIMESTAMP column takes it without a
        // message, a DATE column reports PrecisionMayBeLost. DECIMAL(9,0) is out of range for
        // both.
        if (describedIntegerDigits() > 8) {
            add(MayBeOutOfRange);
        } else {
            addIf(!keepsFraction && s_ > 0, PrecisionMayBeLost);
        }
    }

    void intoDate() {
        if (type_ == SQL_DATE) {
            return;
        }
        if (isCharacter(type_) || type_ == SQL_BIT || isSmallInteger(type_)) {
            add(NeedsTextConversion);
        } else if (isLargeInteger(type_) || isFloating(type_)) {
            add(MayBeOutOfRange);
        } else if (type_ == SQL_TIMESTAMP || type_ == bulkTypeDateTimeWithZone) {
            // The date survives and the time of day is dropped.
            add(FractionLost);
        } else if (type_ == SQL_DECIMAL) {
            decimalIntoDate(false);
        } else {
            add(TypesIncompatible);
        }
    }

    void intoTime() {
        if (type_ == SQL_TIME) {
            return;
        }
        if (isCharacter(type_)) {
            add(NeedsTextConversion);
        } else if (type_ == SQL_BIT || isInteger(type_) || isFloating(type_)) {
            add(MayBeOutOfRange);
        } else if (type_ == SQL_TIMESTAMP || type_ == bulkTypeDateTimeWithZone) {
            add(FractionLost);
        } else if (type_ == SQL_DECIMAL) {
            // Length and scale are equal when no digit stands in front of the point, so
            // DECIMAL(6,6) passes and DECIMAL(8,6) may be out of range.
            addIf(n_ != static_cast<std::uint32_t>(s_), MayBeOutOfRange);
        } else {
            add(TypesIncompatible);
        }
    }

    // The two kinds of column differ in what passes unseen. Without a zone, a date or a time
    // passes and a timestamp has its scale compared; with a zone, the column's own type passes
    // whatever its scale and the other three temporal types are compared.
    void intoTimestamp(bool withZone) {
        const bool sameKind = withZone ? type_ == bulkTypeDateTimeWithZone : type_ == SQL_DATE || type_ == SQL_TIME;
        if (sameKind) {
            return;
        }
        const bool scaled = withZone ? isOneOf(type_, {SQL_DATE, SQL_TIME, SQL_TIMESTAMP}) : type_ == SQL_TIMESTAMP;
        if (scaled) {
            // A column of scale 3 reports a description of scale 6; equal or larger column scales
            // pass.
            addIf(table_.scale < s_, PrecisionMayBeLost);
        } else if (!withZone && type_ == bulkTypeDateTimeWithZone) {
            add(PrecisionMayBeLost);
        } else if (isCharacter(type_) || type_ == SQL_BIT || isSmallInteger(type_)) {
            add(NeedsTextConversion);
        } else if (isLargeInteger(type_) || isFloating(type_)) {
            add(MayBeOutOfRange);
        } else if (type_ == SQL_DECIMAL) {
            decimalIntoDate(true);
        } else {
            add(TypesIncompatible);
        }
    }

    void intoDecimal() {
        // Computed in 64 signed bits, so a scale above the precision gives a negative count here
        // instead of wrapping as in describedIntegerDigits().
        const std::int64_t columnDigits = std::int64_t{table_.size} - table_.scale;
        if (type_ == SQL_DECIMAL) {
            // At most one finding comes out, range before precision. A DECIMAL(10,2) column has 8
            // digits in front of its point: DECIMAL(9,0) may be out of range, while DECIMAL(10,4)
            // needs only 6 digits and may lose precision.
            if (columnDigits < std::int64_t{n_} - s_) {
                add(MayBeOutOfRange);
            } else {
                addIf(table_.scale < s_, PrecisionMayBeLost);
            }
        } else if (type_ == SQL_REAL) {
            // The largest REAL is about 3.4E38, which has 39 digits in front of its point, so
            // fewer than 39 column digits cannot take every value.
            add(columnDigits > 38 ? PrecisionMayBeLost : MayBeOutOfRange);
        } else if (isFloating(type_)) {
            add(MayBeOutOfRange);
        } else if (type_ == SQL_BIT || isInteger(type_)) {
            // SQL_C_SLONG needs 10 digits: a DECIMAL(10,0) column passes and a DECIMAL(9,0) column
            // is reported.
            addIf(columnDigits < std::int64_t{integerDigits(type_)}, MayBeOutOfRange);
        } else {
            add(TypesIncompatible);
        }
    }

    const BulkTableColumn& table_;
    const BulkColumnDescription& described_;
    std::int32_t type_;
    std::uint32_t n_;
    std::int32_t s_;
    BulkColumnFindings findings_;
};

// Serves the comparison as well as the message text, so a line shows the same type, size and scale
// that were judged.
BulkTableColumn tableColumnOf(BaseStatement& statement, const BaseIRDRecord& record) {
    return {.type = statement.getBulkTypeCode(record),
            .size = static_cast<std::uint32_t>(record.columnSize()),
            .scale = record.scale,
            .codePage = record.codePage,
            .nullable = record.nullable};
}

// Widens each char by its value without a code page, which is right for ASCII text only.
std::u16string widened(std::string_view text) {
    return {text.begin(), text.end()};
}

/// A type name as messages show it, with its size where the type has one.
std::u16string typeText(std::int32_t type, std::int64_t length, std::int32_t scale, bool spellSignedness) {
    std::u16string text = widened(bulkDataTypeName(static_cast<SQLSMALLINT>(type), spellSignedness));
    if (isOneOf(type, {SQL_CHAR, SQL_VARCHAR, SQL_WCHAR, SQL_WVARCHAR, SQL_BINARY, SQL_VARBINARY})) {
        text += u" (" + std::u16string(DecimalTextW(length).view()) + u")";
    } else if (type == SQL_NUMERIC || type == SQL_DECIMAL) {
        text += u" (" + std::u16string(DecimalTextW(length).view()) + u"," +
                std::u16string(DecimalTextW(scale).view()) + u")";
    } else if (isOneOf(type, {SQL_TIMESTAMP, SQL_TYPE_TIMESTAMP, bulkTypeDateTimeWithZone})) {
        text += u" (" + std::u16string(DecimalTextW(scale).view()) + u")";
    }
    return text;
}

/// Messages of a range show both types with their signs when the names alone would read the same.
bool spellsSignedness(BaseStatement& statement, BulkMessage message, const BaseIRDRecord* tableColumn,
                      const BulkColumnDescription* descriptionColumn) {
    if (message != MayBeOutOfRange || tableColumn == nullptr || descriptionColumn == nullptr) {
        return false;
    }
    return bulkDataTypeName(statement.getBulkTypeCode(*tableColumn), false) ==
           bulkDataTypeName(static_cast<SQLSMALLINT>(descriptionColumn->type), false);
}

// The order of the insertions is a contract with the catalog texts: position, then name, type and
// code page of the described column, then the same of the table column. Parts that do not apply
// are left out, so a text must expect exactly the parameters that its message brings.
Status buildLine(BaseStatement& statement, BulkMessage message, const BaseIRDRecord* tableColumn,
                 const BulkColumnDescription* descriptionColumn, std::uint32_t position, ZoParamStringW& line) {
    const CatalogText text = winGetString(message);
    RETURN_IF_FAILED(line.initialize(ZoSubStringW(text.view())));
    const bool signedness = spellsSignedness(statement, message, tableColumn, descriptionColumn);
    if (position != 0) {
        line << position;
    }
    if (descriptionColumn != nullptr) {
        line << ZoSubStringW(descriptionColumn->name)
             << ZoSubStringW(
                    typeText(descriptionColumn->type, descriptionColumn->length, descriptionColumn->scale, signedness));
        if (message == CodePagesDiffer) {
            line << ZoSubStringW(descriptionColumn->sourceCodePageName);
        }
    }
    if (tableColumn != nullptr) {
        const BulkTableColumn facts = tableColumnOf(statement, *tableColumn);
        line << ZoSubStringW(tableColumn->name)
             << ZoSubStringW(typeText(facts.type, facts.size, facts.scale, signedness));
        if (message == CodePagesDiffer) {
            const char* name = ucnvIANAidToICUnameExport(facts.codePage);
            // When ICU knows no name for the number, the line shows the number itself, as in
            // "IANA9999" for 9999.
            line << ZoSubStringW(widened(name != nullptr ? name : "IANA" + std::to_string(facts.codePage)));
        }
    }
    // The insertions return no status of their own; a failure in one of them is picked up here,
    // once for the whole line.
    if (line.paramFailed()) {
        return Status::Failed;
    }
    // The line feed becomes part of the line and so counts in the length that formatBulkMessage()
    // holds against the capacity.
    return line.concat(u'\n');
}

std::size_t lengthOf(const char16_t* text) {
    return std::char_traits<char16_t>::length(text);
}

} // namespace

BulkColumnFindings compareBulkColumns(const BulkTableColumn& table, const BulkColumnDescription& description) {
    return Comparison(table, description).run();
}

Status formatBulkMessage(BaseStatement& statement, BulkMessageBuffer& buffer, BulkMessage message,
                         const BaseIRDRecord* tableColumn, const BulkColumnDescription* descriptionColumn,
                         std::uint32_t position) {
    ZoParamStringW line;
    // The line is finished before the buffer is touched, so a failure while building it changes
    // nothing there.
    RETURN_IF_FAILED(buildLine(statement, message, tableColumn, descriptionColumn, position, line));
    if (buffer.wide != nullptr) {
        const std::size_t used = lengthOf(buffer.wide);
        // `>=` keeps room for the terminator. With a capacity of 20 and 12 units used, a line of 7
        // fits and ends with the terminator at index 19; a line of 8 is refused.
        if (used + line.length() >= buffer.capacity) {
            return fail(Error::StringRightTruncated);
        }
        std::copy_n(line.data(), line.length(), buffer.wide + used);
        buffer.wide[used + line.length()] = u'\0';
    } else {
        // The application reads the lines of the 8-bit function in its own code page, as every other text it gets.
        std::string narrow;
        RETURN_IF_FAILED(statement.connection().newApplicationText(line.view(), narrow));
        // Measured after the conversion, since the capacity counts bytes and a character may take
        // several of them.
        const std::size_t used = std::char_traits<char>::length(buffer.narrow);
        if (used + narrow.size() >= buffer.capacity) {
            return fail(Error::StringRightTruncated);
        }
        std::copy(narrow.begin(), narrow.end(), buffer.narrow + used);
        buffer.narrow[used + narrow.size()] = '\0';
    }
    // Reached only when the line is in the buffer, so the count matches the lines that the text
    // holds.
    ++buffer.count;
    return Status::Ok;
}

void checkBulkColumn(BaseStatement& statement, SQLUSMALLINT column, const BulkColumnDescription& description,
                     BulkMessageBuffer& buffer, bool& incompatible) {
    const BaseIRDRecord& record = statement.ird().record(column);
    const BulkColumnFindings findings = compareBulkColumns(tableColumnOf(statement, record), description);
    // Taken over before the lines are written, so an incompatible pair is noted even when its line
    // does not fit.
    incompatible = incompatible || findings.incompatible;
    for (const BulkMessage message : findings.messages) {
        ignoreOutcome(formatBulkMessage(statement, buffer, message, &record, &description));
    }
}

} // namespace vantorel
