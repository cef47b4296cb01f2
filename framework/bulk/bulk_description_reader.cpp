/*
 * Turns the XML description of a bulk data file into a BulkDescription. Each way in ends in
 * readDescription, which walks the parsed tree: findRow checks the outer shape, readTableCodePage
 * takes the file's code page, and one ColumnReader per child of the row fills the column at the
 * same position. The table's code page has to be read before the columns, because a character
 * column that names no code page falls back on it. A finding in an attribute or a column does not
 * stop the walk, so one pass can report several errors, and the status at the end tells whether
 * there were any.
 */
#include "framework/bulk/bulk_files.h"

#include "framework/bulk/messages.h"
#include "framework/convert/bulk_types.h"
#include "framework/diag/errors.h"
#include "support/codepage/code_pages.h"
#include "support/parse/xml.h"
#include "support/text/compare.h"
#include "support/text/decimal.h"

#include <bitset>
#include <sqlext.h>

namespace vantorel {
namespace {

// A longer name is cut to this many units before the lookup, not refused for its length.
constexpr std::size_t maxCodePageName = 511;
// The shortest name in the table below is "BIT", so a shorter one cannot match. Lower this if a
// shorter name is added.
constexpr std::size_t minDataTypeName = 3;
/// What 6146 calls a repeated "externalfilecodepage"; stored descriptions and their users know it so.
constexpr std::u16string_view repeatedLobCodePageName = u"externalfilececodepage";
// Takes the place of the column name in messages about the root's own attribute.
constexpr std::u16string_view fileSubject = u"file";

struct DataTypeName {
    std::u16string_view name;
    std::int32_t code;
};

// Searched from the top until a name matches. No entry may carry the code 0, which dataTypeCode
// returns for an unknown name. The integer types use C type codes, since those tell signed from
// unsigned: "SMALLINT" gives SQL_C_SSHORT and "UNSIGNED_SMALLINT" gives SQL_C_USHORT.
constexpr DataTypeName dataTypeNames[] = {
    {u"CHAR", SQL_CHAR},
    {u"VARCHAR", SQL_VARCHAR},
    {u"LONGVARCHAR", SQL_LONGVARCHAR},
    {u"UNICODE_CHAR", SQL_WCHAR},
    {u"UNICODE_VARCHAR", SQL_WVARCHAR},
    {u"UNICODE_LONGVARCHAR", SQL_WLONGVARCHAR},
    {u"BINARY", SQL_BINARY},
    {u"VARBINARY", SQL_VARBINARY},
    {u"LONGVARBINARY", SQL_LONGVARBINARY},
    {u"BIT", SQL_BIT},
    {u"TINYINT", SQL_C_STINYINT},
    {u"SMALLINT", SQL_C_SSHORT},
    {u"INTEGER", SQL_C_SLONG},
    {u"BIGINT", SQL_C_SBIGINT},
    {u"UNSIGNED_TINYINT", SQL_C_UTINYINT},
    {u"UNSIGNED_SMALLINT", SQL_C_USHORT},
    {u"UNSIGNED_INTEGER", SQL_C_ULONG},
    {u"UNSIGNED_BIGINT", SQL_C_UBIGINT},
    {u"DECIMAL", SQL_DECIMAL},
    {u"SINGLE_PRECISION", SQL_REAL},
    {u"DOUBLE_PRECISION", SQL_DOUBLE},
    {u"DECFLOAT_16", bulkTypeDecfloat16},
    {u"DECFLOAT_34", bulkTypeDecfloat34},
    {u"DATE", SQL_DATE},
    {u"TIME", SQL_TIME},
    {u"DATETIME", SQL_TIMESTAMP},
    {u"DATETIME_WITH_TZ", bulkTypeDateTimeWithZone},
    {u"GUID", SQL_GUID},
    {u"INTERVAL_YEAR", SQL_INTERVAL_YEAR},
    {u"INTERVAL_MONTH", SQL_INTERVAL_MONTH},
    {u"INTERVAL_DAY", SQL_INTERVAL_DAY},
    {u"INTERVAL_HOUR", SQL_INTERVAL_HOUR},
    {u"INTERVAL_MINUTE", SQL_INTERVAL_MINUTE},
    {u"INTERVAL_SECOND", SQL_INTERVAL_SECOND},
    {u"INTERVAL_YEAR_TO_MONTH", SQL_INTERVAL_YEAR_TO_MONTH},
    {u"INTERVAL_DAY_TO_HOUR", SQL_INTERVAL_DAY_TO_HOUR},
    {u"INTERVAL_DAY_TO_MINUTE", SQL_INTERVAL_DAY_TO_MINUTE},
    {u"INTERVAL_DAY_TO_SECOND", SQL_INTERVAL_DAY_TO_SECOND},
    {u"INTERVAL_HOUR_TO_MINUTE", SQL_INTERVAL_HOUR_TO_MINUTE},
    {u"INTERVAL_HOUR_TO_SECOND", SQL_INTERVAL_HOUR_TO_SECOND},
    {u"INTERVAL_MINUTE_TO_SECOND", SQL_INTERVAL_MINUTE_TO_SECOND},
    {u"XML_BINARY", bulkTypeXmlBinary},
    {u"XML_TEXT", bulkTypeXmlText},
};

// Types in one class share the rules on which attributes a column must have and which are ignored;
// applyTypeRules holds those rules.
enum class TypeClass { Character, Binary, Decimal, WithSeconds, Other };

// A type added to dataTypeNames but not here lands in Other, where its length and scale are set to
// 0 and its code pages are dropped.
TypeClass typeClassOf(std::int32_t type) {
    switch (type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
    case bulkTypeXmlText:
        return TypeClass::Character;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
    case bulkTypeXmlBinary:
        return TypeClass::Binary;
    case SQL_DECIMAL:
        return TypeClass::Decimal;
    case SQL_TIME:
    case SQL_TIMESTAMP:
    case bulkTypeDateTimeWithZone:
    case SQL_INTERVAL_SECOND:
    case SQL_INTERVAL_DAY_TO_SECOND:
    case SQL_INTERVAL_HOUR_TO_SECOND:
    case SQL_INTERVAL_MINUTE_TO_SECOND:
        return TypeClass::WithSeconds;
    default:
        return TypeClass::Other;
    }
}

// Columns of these types are described without a length: one that is given draws a warning and is
// replaced by 0.
bool isLongType(std::int32_t type) {
    return type == SQL_LONGVARCHAR || type == SQL_WLONGVARCHAR || type == SQL_LONGVARBINARY ||
           type == bulkTypeXmlText || type == bulkTypeXmlBinary;
}

// The values serve as indexes into columnAttributeNames and into the reader's seen_ bits, so they
// must run from 0 without gaps, with Count last.
enum class ColumnAttribute { DataType, Length, Precision, Scale, Nullable, SourceCodePage, LobCodePage, Count };

struct ColumnAttributeName {
    std::u16string_view name;
    ColumnAttribute attribute;
};

// The order must be that of ColumnAttribute, since nameOf indexes by enumerator: Scale is 3, and
// entry 3 is "scale". Entries out of order would put wrong names into messages.
constexpr ColumnAttributeName columnAttributeNames[] = {
    {u"datatype", ColumnAttribute::DataType},
    {u"length", ColumnAttribute::Length},
    {u"precision", ColumnAttribute::Precision},
    {u"scale", ColumnAttribute::Scale},
    {u"nullable", ColumnAttribute::Nullable},
    {u"sourcecodepage", ColumnAttribute::SourceCodePage},
    {u"externalfilecodepage", ColumnAttribute::LobCodePage},
};

std::u16string_view nameOf(ColumnAttribute attribute) {
    return columnAttributeNames[static_cast<std::size_t>(attribute)].name;
}

// The comparison is exact, so "Length" is not found and is treated like any unknown attribute.
const ColumnAttributeName* findColumnAttribute(std::u16string_view name) {
    for (const ColumnAttributeName& entry : columnAttributeNames) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

// Returns 0 when nothing matches; the column then keeps type 0, which switches off the type rules.
std::int32_t dataTypeCode(std::u16string_view name) {
    if (name.size() >= minDataTypeName) {
        for (const DataTypeName& entry : dataTypeNames) {
            if (strEqualCi(name, entry.name)) {
                return entry.code;
            }
        }
    }
    return 0;
}

/// The number of a code page name, or `noCodePage`. A name is 8-bit text.
std::int32_t codePageOfName(std::u16string_view name) {
    std::string narrow;
    for (const char16_t unit : name.substr(0, maxCodePageName)) {
        // Units outside 1 to 0x7F end the lookup at once: 0xE9, for instance, gives noCodePage.
        // What passes fits into a char, so the cast below loses nothing.
        if (unit == 0 || unit > 0x7F) {
            return noCodePage;
        }
        narrow += static_cast<char>(unit);
    }
    const std::int32_t codePage = ucnvICUnameToIANAid(narrow);
    // The platform default counts as no code page, so a description cannot leave the choice to the
    // machine that reads it.
    return codePage == codePagePlatformDefault ? noCodePage : codePage;
}

// Posts the structure error with the line of the offending element and hands back the status for
// the caller to return, record or drop.
Status failStructure(std::size_t line) {
    return fail(Error::General, BulkMessage::DescriptionStructure, static_cast<std::int64_t>(line));
}

/// Reads one column element and applies its type's rules. Every finding is posted; `failed` tells whether one of
/// them was an error.
class ColumnReader {
public:
    // Keeps references, so the node, the table and the column must outlive the reader. The table's
    // code page must already be set.
    ColumnReader(const ZoXMLNode& element, const BulkDescription& table, BulkColumnDescription& column)
        : element_(element), table_(table), column_(column) {}

    // Collects all attributes before judging them, because XML attributes may come in any order:
    // "scale" may stand ahead of the "datatype" that decides whether it is wanted. The name is
    // taken first, as the messages about the column carry it.
    bool read() {
        column_.name = element_.text.view();
        // A missing name is an error, yet reading goes on so that the attributes are still
        // checked.
        if (column_.name.empty()) {
            markFailed(failStructure(element_.line));
        }
        std::size_t index = 0;
        for (const ZoXMLAttribute* attribute = element_.getFirstAttribute(index); attribute != nullptr;
             attribute = element_.getNextAttribute(index)) {
            readAttribute(*attribute);
        }
        checkAttributes();
        // Type 0 means that the data type was missing or unknown, which has been posted by now.
        // Applying the rules anyway would treat the column as Other and warn about attributes that
        // may be right.
        if (column_.type != 0) {
            applyTypeRules();
        }
        return !failed_;
    }

private:
    // True once the attribute has appeared, even if its value was refused, so a bad value is not
    // reported as missing too.
    bool has(ColumnAttribute attribute) const { return seen_[static_cast<std::size_t>(attribute)]; }
    // A failure sticks: a later good status does not clear it.
    void markFailed(Status status) { failed_ = failed_ || vantorel::failed(status); }

    void postError(MessageId message, std::initializer_list<MessageParam> parameters) {
        postCondition(ErrorType::Error, Error::General, message, parameters);
        failed_ = true;
    }

    // Posts a warning and leaves failed_ alone. Putting the field back to its neutral value is up
    // to the caller.
    void ignore(ColumnAttribute attribute) {
        warn(Error::GeneralWarning, BulkMessage::AttributeIgnored, nameOf(attribute), column_.name);
    }

    void readAttribute(const ZoXMLAttribute& attribute) {
        const ColumnAttributeName* entry = findColumnAttribute(attribute.name.view());
        if (entry == nullptr) {
            warn(Error::GeneralWarning, BulkMessage::AttributeIgnored, attribute.name.view(), column_.name);
            return;
        }
        const auto slot = static_cast<std::size_t>(entry->attribute);
        // The first value stands; a repetition is an error and its value is not looked at.
        if (seen_[slot]) {
            const std::u16string_view shown =
                entry->attribute == ColumnAttribute::LobCodePage ? repeatedLobCodePageName : entry->name;
            postError(BulkMessage::AttributeRepeated, {shown, column_.name});
            return;
        }
        seen_[slot] = true;
        // Kept for checkAttributes, which names the later of the two first in its message.
        if (entry->attribute == ColumnAttribute::Length || entry->attribute == ColumnAttribute::Precision) {
            lastOfLengthAndPrecision_ = entry->attribute;
        }
        readValue(entry->attribute, attribute);
    }

    void readValue(ColumnAttribute attribute, const ZoXMLAttribute& source) {
        const std::u16string_view value = source.value.view();
        switch (attribute) {
        case ColumnAttribute::DataType:
            column_.type = dataTypeCode(value);
            if (column_.type == 0) {
                postError(BulkMessage::UnknownDataType, {value, column_.name});
            }
            break;
        case ColumnAttribute::Length:
        // Both attributes fill the one length field, so a decimal's precision ends up there:
        // precision="10" scale="2" gives length 10 and scale 2.
        case ColumnAttribute::Precision:
            readNumber(convert(value, &column_.length), source);
            break;
        case ColumnAttribute::Scale:
            readNumber(convert(value, &column_.scale), source);
            break;
        case ColumnAttribute::Nullable:
            // Just these two lower-case spellings are accepted; "TRUE" or "1" is an error. Without
            // the attribute the field keeps its initial value.
            if (value == u"true" || value == u"false") {
                column_.nullable = value == u"true" ? SQL_NULLABLE : SQL_NO_NULLS;
            } else {
                postError(BulkMessage::InvalidNullable, {value, nameOf(attribute), column_.name});
            }
            break;
        case ColumnAttribute::SourceCodePage:
            readCodePage(value, column_.sourceCodePageName, column_.sourceCodePage);
            break;
        case ColumnAttribute::LobCodePage:
            readCodePage(value, column_.lobCodePageName, column_.lobCodePage);
            break;
        // Not an attribute but the size of the enumeration; no table entry leads here.
        case ColumnAttribute::Count:
            break;
        }
    }

    /// The conversion posted its own error; the line tells where.
    void readNumber(Status status, const ZoXMLAttribute& source) {
        if (vantorel::failed(status)) {
            // Adds to the error that the conversion posted last, so nothing may post another one
            // between the conversion and this line.
            ZoErrorKeeper::appendTextToLastError(std::string_view(" "));
            appendTextToLastError(BulkMessage::DescriptionStructure) << static_cast<std::int64_t>(source.line);
            failed_ = true;
        }
    }

    void readCodePage(std::u16string_view value, std::u16string& name, std::int32_t& codePage) {
        name = value;
        codePage = codePageOfName(value);
        if (codePage == noCodePage) {
            // In a column 0 stands for no code page declared, which applyTypeRules tests for, so
            // noCodePage must not stay in the field. The name is kept as it was given.
            codePage = 0;
            postError(BulkMessage::UnknownCodePage, {value, column_.name});
        }
    }

    // Checks what holds for every type; the rules that depend on the type follow in
    // applyTypeRules.
    void checkAttributes() {
        if (!has(ColumnAttribute::DataType)) {
            postError(BulkMessage::AttributeMissing, {nameOf(ColumnAttribute::DataType), column_.name});
        }
        // The two share one field, so the later would silently replace the earlier: length="10"
        // precision="5" leaves 5. Giving both is therefore an error, whatever the type.
        if (has(ColumnAttribute::Length) && has(ColumnAttribute::Precision)) {
            const ColumnAttribute earlier = lastOfLengthAndPrecision_ == ColumnAttribute::Length
                                                ? ColumnAttribute::Precision
                                                : ColumnAttribute::Length;
            postError(BulkMessage::LengthAndPrecision,
                      {nameOf(lastOfLengthAndPrecision_), nameOf(earlier), column_.name});
        }
    }

    void require(ColumnAttribute attribute) {
        if (!has(attribute)) {
            postError(BulkMessage::AttributeMissing, {nameOf(attribute), column_.name});
        }
    }

    // Warns about whichever of the two was given and sets the length to 0 in any case.
    void resetLength() {
        for (const ColumnAttribute attribute : {ColumnAttribute::Length, ColumnAttribute::Precision}) {
            if (has(attribute)) {
                ignore(attribute);
            }
        }
        column_.length = 0;
    }

    void resetScale() {
        if (has(ColumnAttribute::Scale)) {
            ignore(ColumnAttribute::Scale);
        }
        column_.scale = 0;
    }

    // For types that hold no text. The source code page goes back to 0, but the one for side files
    // becomes bulkRawCodePage.
    void dropCodePages() {
        if (has(ColumnAttribute::SourceCodePage)) {
            ignore(ColumnAttribute::SourceCodePage);
        }
        if (has(ColumnAttribute::LobCodePage)) {
            ignore(ColumnAttribute::LobCodePage);
        }
        column_.sourceCodePageName.clear();
        column_.sourceCodePage = 0;
        column_.lobCodePageName.clear();
        column_.lobCodePage = bulkRawCodePage;
    }

    void applyTypeRules() {
        switch (typeClassOf(column_.type)) {
        case TypeClass::Character:
            // Without an attribute of its own, the code page of the side files is the column's
            // source code page, and failing that the table's.
            if (!has(ColumnAttribute::LobCodePage)) {
                // Side files are read as they are, never byte-swapped: their code page is the declared one.
                column_.lobCodePage = column_.sourceCodePage != 0 ? column_.sourceCodePage : declaredTableCodePage();
            }
            applyCharacterAndBinaryRules();
            break;
        case TypeClass::Binary:
            applyCharacterAndBinaryRules();
            break;
        case TypeClass::Decimal:
            // Both are needed to read a decimal, so neither has a default. A length given in place
            // of the precision does not satisfy this check.
            require(ColumnAttribute::Precision);
            require(ColumnAttribute::Scale);
            dropCodePages();
            break;
        case TypeClass::WithSeconds:
            // The scale is the number of digits in the fraction of a second, so it must be given;
            // a length means nothing for these types.
            require(ColumnAttribute::Scale);
            resetLength();
            dropCodePages();
            break;
        case TypeClass::Other:
            resetScale();
            resetLength();
            dropCodePages();
            break;
        }
    }

    void applyCharacterAndBinaryRules() {
        // Long types take no length, the others cannot do without one. A scale has no meaning for
        // either.
        if (isLongType(column_.type)) {
            resetLength();
        } else {
            require(ColumnAttribute::Length);
        }
        resetScale();
    }

    // Undoes the split made by readTableCodePage: with "UTF-16BE" the table holds codePageUtf16Le
    // and swapBytes, and this gives back codePageUtf16Be.
    std::int32_t declaredTableCodePage() const { return table_.swapBytes ? codePageUtf16Be : table_.tableCodePage; }

    const ZoXMLNode& element_;
    const BulkDescription& table_;
    BulkColumnDescription& column_;
    // One bit for each attribute met so far; repetition, absence and needless presence are all
    // judged by it.
    std::bitset<static_cast<std::size_t>(ColumnAttribute::Count)> seen_;
    // Read when both attributes were seen, and by then it has been set, so the initial value has
    // no effect.
    ColumnAttribute lastOfLengthAndPrecision_ = ColumnAttribute::Length;
    bool failed_ = false;
};

/// The root's "codepage": required, once, and known.
Status readTableCodePage(const ZoXMLNode& root, BulkDescription& description) {
    bool found = false;
    bool refused = false;
    std::size_t index = 0;
    for (const ZoXMLAttribute* attribute = root.getFirstAttribute(index); attribute != nullptr;
         attribute = root.getNextAttribute(index)) {
        // Other attributes of the root, such as the schema references that the writer puts there,
        // are passed over without a warning.
        if (attribute->name.view() != u"codepage") {
            continue;
        }
        // As with columns, the first value stands and the repetition makes the read fail.
        if (found) {
            refused = true;
            postCondition(ErrorType::Error, Error::General, BulkMessage::AttributeRepeated,
                          {attribute->name.view(), fileSubject});
            continue;
        }
        found = true;
        description.tableCodePageName = attribute->value.view();
        const std::int32_t codePage = codePageOfName(attribute->value.view());
        if (codePage == noCodePage) {
            refused = true;
            postCondition(ErrorType::Error, Error::General, BulkMessage::UnknownCodePage,
                          {attribute->value.view(), fileSubject});
        } else if (codePage == codePageUtf16Be) {
            // Big-endian UTF-16 is recorded as little-endian plus a request to swap bytes, so
            // whoever uses tableCodePage must look at swapBytes as well.
            description.tableCodePage = codePageUtf16Le;
            description.swapBytes = true;
        } else {
            description.tableCodePage = codePage;
        }
    }
    if (!found) {
        return failStructure(root.line);
    }
    return refused ? Status::Failed : Status::Ok;
}

/// The one "row" element below the root, with at least one column.
const ZoXMLNode* findRow(const ZoXMLNode& root) {
    // The count is tested ahead of children[0], so the index is not used on a root without
    // children.
    if (root.name.view() != u"table" || root.children.getCount() != 1 || root.children[0]->name.view() != u"row") {
        // The null pointer already tells the caller of the failure, so the status itself is
        // dropped.
        ignoreOutcome(failStructure(root.line));
        return nullptr;
    }
    const ZoXMLNode* row = root.children[0].get();
    if (row->children.getCount() == 0) {
        ignoreOutcome(failStructure(row->line));
        return nullptr;
    }
    return row;
}

// After a failure the description may be partly filled, so callers must go by the status and not
// by the contents.
Status readDescription(const ZoXMLNode& root, BulkDescription& description) {
    // Clears what an earlier read left behind; swapBytes is set but not cleared further on, and
    // resize would keep old columns.
    description = BulkDescription{};
    const ZoXMLNode* row = findRow(root);
    if (row == nullptr) {
        return Status::Failed;
    }
    // A bad code page does not end the read: the columns are still checked, so that their errors
    // are reported too.
    bool refused = failed(readTableCodePage(root, description));
    description.columns.resize(row->children.getCount());
    std::size_t index = 0;
    std::int32_t ordinal = 0;
    for (const ZoXMLNode* element = row->getFirstChildNode(index); element != nullptr;
         element = row->getNextChildNode(index)) {
        BulkColumnDescription& column = description.columns[static_cast<std::size_t>(ordinal)];
        // The index counts from 0 and the ordinal from 1: the first element fills columns[0] and
        // gets ordinal 1.
        column.ordinal = ++ordinal;
        // The read stands to the left of the "or" so that it runs even when an earlier column was
        // refused.
        refused = !ColumnReader(*element, description, column).read() || refused;
    }
    return refused ? Status::Failed : Status::Ok;
}

} // namespace

// Text that does not parse leaves the description as it was, since clearing it is left to
// readDescription.
Status parseBulkDescription(std::string_view document, BulkDescription& description) {
    ZoXML xml;
    RETURN_IF_FAILED(xml.parse(document));
    return readDescription(*xml.root(), description);
}

Status readBulkDescription(std::u16string_view path, BulkDescription& description) {
    OsFile file;
    RETURN_IF_FAILED(openBulkFile(path, FileOpen::Read, file));
    ZoXML xml;
    RETURN_IF_FAILED(xml.init(file));
    // The file is closed before the tree is examined, so a structure error does not leave it open.
    // A failed close fails the read.
    RETURN_IF_FAILED(bosFileClose(file));
    return readDescription(*xml.root(), description);
}

// The converted path must live until the inner call returns, because that call is given a view
// into it.
Status readBulkDescription(std::string_view path, std::int32_t pathCodePage, BulkDescription& description) {
    ZoStringW widePath;
    RETURN_IF_FAILED(widePath.initializeFromCodePage(path, pathCodePage));
    return readBulkDescription(widePath.view(), description);
}

} // namespace vantorel
