/*
 * Supplies the XML text for the steps that the base class calls: schema start, declarations,
 * schema end, data start, records, data end. open chooses the headers, closing tags and
 * indentations for the mode and keeps them in layout_, so the later steps need not know the mode.
 * The texts depend on each other, since an element opened by one step is closed by a later one.
 * Tags are put together in tag_ and values in valueText_, both reused from call to call.
 */
#include "framework/persist/record_set_format.h"

#include "framework/persist/xml_text.h"
#include "support/base/scope_exit.h"
#include "support/errors/errors.h"

namespace vantorel {
namespace {

constexpr std::size_t indentStep = 4;

/// Stands in the headers for the name of the target.
constexpr std::string_view stemMarker = "{stem}";

// Leaves table, schema and the complexType of the records open. The column declarations come next,
// then schemaEnd closes the inner two, and table stays open until dataEnd. The indentation of the
// last line fits the 12 blanks of the declarations.
constexpr std::string_view inlineHeader = R"(<table xmlns="http://www.w3.org/1999/XMLSchema"
       xmlns:xsi="http://www.w3.org/1999/XMLSchema-instance"
       xmlns:rs ="http://vantorel.example/namespaces/vantorel/xmlrecordset"
       targetNamespace="http://vantorel.example/namespaces/vantorel/xmlrecordset"
       xsi:schemaLocation="http://vantorel.example/namespaces/vantorel/xmlrecordset {stem}.xml">
    <schema elementFormDefault="qualified"
            attributeFormDefault="qualified">
        <element name="table" type="rs:tableType"/>
        <complexType name="tableType">
            <element ref="schema"/>
            <element name="data" type="rs:dataType"/>
        </complexType>
        <complexType name="dataType">
            <element name="record" minOccurs="0" maxOccurs="unbounded" type="rs:recordType"/>
        </complexType>
        <complexType name="recordType">
)";

// Refers to the schema by file name alone: for the stem "orders" it names orders.xsd.
constexpr std::string_view dataFileHeader = R"(<table xmlns ="http://vantorel.example/namespaces/vantorel/xmlrecordset"
xmlns:xsi="http://www.w3.org/1999/XMLSchema-instance"
xsi:schemaLocation="http://vantorel.example/namespaces/vantorel/xmlrecordset {stem}.xsd">
)";

// Has no stem marker, so it must not go through withStem.
constexpr std::string_view schemaFileHeader =
    R"(<schema targetNamespace="http://vantorel.example/namespaces/vantorel/xmlrecordset"
xmlns="http://www.w3.org/1999/XMLSchema"
xmlns:rs="http://vantorel.example/namespaces/vantorel/xmlrecordset"
elementFormDefault="qualified"
attributeFormDefault="qualified">
<element name="table" type="rs:tableType"/>
<complexType name="tableType">
<element name="record" minOccurs="0" maxOccurs="unbounded" type="rs:recordType"/>
</complexType>
<complexType name="recordType">
)";

// Replaces the first marker only. The header must contain one: otherwise find returns npos, and
// replace throws std::out_of_range.
std::string withStem(std::string_view header, std::string_view stem) {
    return std::string(header).replace(header.find(stemMarker), stemMarker.size(), stem);
}

} // namespace

/// A plain type, or the base of its facets.
struct XPstVantorelPersist::SchemaType {
    std::string_view name;
    // Without facets the type fits into an attribute of the element. With them it needs a nested
    // simpleType.
    std::vector<Attribute> facets = {};
};

// Only string literals go into the names, so the views stay valid after the return. A VARCHAR of
// length 20 becomes string with maxLength 20, a DECIMAL of 10 digits with 2 decimals becomes
// decimal with precision 10 and scale 2.
std::optional<XPstVantorelPersist::SchemaType> XPstVantorelPersist::schemaTypeOf(const Column& column) {
    const Attribute length{"length", std::to_string(column.length)};
    const Attribute maxLength{"maxLength", length.value};
    const Attribute hex{"encoding", "hex"};
    switch (column.sqlType) {
    case SQL_CHAR:
    case SQL_WCHAR:
        // Fixed-length types state an exact length, the varying ones below only an upper limit.
        return SchemaType{"string", {length}};
    case SQL_VARCHAR:
    case SQL_WVARCHAR:
        return SchemaType{"string", {maxLength}};
    case SQL_LONGVARCHAR:
    case SQL_WLONGVARCHAR:
        // Long types are declared without any limit.
        return SchemaType{"string"};
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        return SchemaType{"decimal",
                          {{"precision", std::to_string(column.precision)}, {"scale", std::to_string(column.scale)}}};
    case SQL_INTEGER:
        return SchemaType{column.isUnsigned ? "unsignedInt" : "int"};
    case SQL_SMALLINT:
        return SchemaType{column.isUnsigned ? "unsignedShort" : "short"};
    case SQL_TINYINT:
        return SchemaType{column.isUnsigned ? "unsignedByte" : "byte"};
    case SQL_BIGINT:
        return SchemaType{column.isUnsigned ? "unsignedLong" : "long"};
    case SQL_BIT:
        return SchemaType{"boolean"};
    case SQL_REAL:
        return SchemaType{"float"};
    // In ODBC, SQL_FLOAT is a double-precision type like SQL_DOUBLE. Only SQL_REAL has single
    // precision.
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return SchemaType{"double"};
    case SQL_TYPE_DATE:
        return SchemaType{"date"};
    case SQL_TYPE_TIME:
        return SchemaType{"time"};
    case SQL_TYPE_TIMESTAMP:
        return SchemaType{"timeInstant"};
    case SQL_BINARY:
        return SchemaType{"binary", {hex, length}};
    case SQL_VARBINARY:
        return SchemaType{"binary", {hex, maxLength}};
    case SQL_LONGVARBINARY:
        return SchemaType{"binary", {hex}};
    default:
        // Makes writeColumnDeclaration refuse the column, and with it the record set.
        return std::nullopt;
    }
}

Status XPstVantorelPersist::open(std::u16string_view name, PersistMode mode) {
    // Must come first, since buildHeader asks for the target's stem.
    RETURN_IF_FAILED(XPstPersist::open(name, mode));
    // From here on the base class is open, so a failure while the header is built has to abort it
    // again.
    ScopeExit abandon([this] { abort(); });
    RETURN_IF_FAILED(buildHeader(mode));
    abandon.dismiss();
    return Status::Ok;
}

Status XPstVantorelPersist::buildHeader(PersistMode mode) {
    if (!isKnownPersistMode(mode)) {
        return fail(PersistMessage::UnknownModeAtOpen);
    }
    std::string converted;
    RETURN_IF_FAILED(convertNameToUtf8(targetStem(), converted));
    std::string stem;
    // The stem lands inside an attribute value, where a character such as an ampersand would break
    // the XML. It is escaped after the conversion, as the escaping works on the UTF-8 text.
    escapeXmlText(converted, stem);
    if (mode == PersistMode::InlineSchema) {
        // The designators have to follow the order of the members in Layout. The closing tags are
        // literals, so views of them suffice, while texts with a stem need strings of their own.
        layout_ = {.schemaStart = withStem(inlineHeader, stem),
                   .schemaEnd = "        </complexType>\n    </schema>\n",
                   .dataStart = "    <data>\n",
                   .dataEnd = "    </data>\n</table>\n",
                   .declarationIndent = 3 * indentStep,
                   .recordIndent = 2 * indentStep,
                   .columnIndent = 3 * indentStep};
    } else {
        // Each file has its own root element here, so schemaEnd closes the whole schema file and
        // dataEnd the whole data file. Everything is nested one level less than with an inline
        // schema.
        layout_ = {.schemaStart = std::string(schemaFileHeader),
                   .schemaEnd = "</complexType>\n</schema>\n",
                   .dataStart = withStem(dataFileHeader, stem),
                   .dataEnd = "</table>\n",
                   .declarationIndent = 2 * indentStep,
                   .recordIndent = indentStep,
                   .columnIndent = 2 * indentStep};
    }
    return Status::Ok;
}

Status XPstVantorelPersist::writeColumnDeclaration(const Column& column) {
    const std::optional<SchemaType> type = schemaTypeOf(column);
    if (!type) {
        return fail(PersistMessage::TypeNotSupported);
    }
    const Status outcome = type->facets.empty() ? writeSchemaElement(column, type->name)
                                                : writeRestrictedElement(column, type->name, type->facets);
    return explain(outcome, PersistMessage::DeclarationPartNotWritten, column);
}

Status XPstVantorelPersist::writeSchemaElement(const Column& column, std::string_view type) {
    std::vector<Attribute> attributes{{"name", column.xmlName},
                                      {"minOccurs", column.nullable != SQL_NO_NULLS ? "0" : "1"}};
    if (!type.empty()) {
        attributes.push_back({"type", std::string(type)});
    }
    // An INTEGER column ID without nulls gives, on one line, a closed element with name ID,
    // minOccurs 1 and type int.
    return writeStartTag(schemaFile(), layout_.declarationIndent, "element",
                         type.empty() ? TagEnd::LineEnds : TagEnd::EmptyElement, attributes);
}

Status XPstVantorelPersist::writeRestrictedElement(const Column& column, std::string_view base,
                                                   std::span<const Attribute> facets) {
    PendingFile& file = schemaFile();
    const std::size_t typeIndent = layout_.declarationIndent + indentStep;
    const Attribute baseType[] = {{"base", std::string(base)}};
    // The empty type keeps the element open, so the last statement of this method has to close it.
    RETURN_IF_FAILED(writeSchemaElement(column, {}));
    RETURN_IF_FAILED(writeStartTag(file, typeIndent, "simpleType", TagEnd::LineEnds, baseType));
    // Each facet becomes an empty element of its own: a VARBINARY of length 16 gets encoding with
    // the value hex, then maxLength with the value 16.
    for (const Attribute& facet : facets) {
        const Attribute value[] = {{"value", facet.value}};
        RETURN_IF_FAILED(writeStartTag(file, typeIndent + indentStep, facet.name, TagEnd::EmptyElement, value));
    }
    RETURN_IF_FAILED(writeEndTag(file, typeIndent, "simpleType"));
    return writeEndTag(file, layout_.declarationIndent, "element");
}

Status XPstVantorelPersist::writeRecordStart() {
    return writeStartTag(dataFile(), layout_.recordIndent, "record", TagEnd::LineEnds);
}

Status XPstVantorelPersist::writeRecordEnd() {
    return writeEndTag(dataFile(), layout_.recordIndent, "record");
}

Status XPstVantorelPersist::writeColumnValue(const Column& column, std::optional<ByteView> value) {
    if (!value) {
        // Nothing is written for a null, unlike for an empty text, which gets a start and an end
        // tag. Where the schema demands the element, a null is an error.
        return column.nullable != SQL_NO_NULLS ? Status::Ok
                                               : fail(PersistMessage::NullNotAllowed, std::u16string_view(column.name));
    }
    // writeText puts out its text unchanged, so whatever XML needs escaped must be escaped by now.
    formatXmlValue(column, *value, valueText_);
    // The text follows the tag directly, since a line break or blanks here would become part of
    // the value.
    RETURN_IF_FAILED(explain(writeStartTag(dataFile(), layout_.columnIndent, column.xmlName, TagEnd::ContentFollows),
                             PersistMessage::ColumnStartNotWritten, column));
    RETURN_IF_FAILED(explain(writeText(valueText_), PersistMessage::ColumnTextNotWritten, column));
    // An indentation of 0 for the same reason: blanks before the end tag would belong to the
    // value.
    return explain(writeEndTag(dataFile(), 0, column.xmlName), PersistMessage::ColumnEndNotWritten, column);
}

// Names and attribute values are copied without escaping, so callers pass only text that is
// already fit for XML.
Status XPstVantorelPersist::writeStartTag(PendingFile& file, std::size_t indent, std::string_view name, TagEnd end,
                                          std::span<const Attribute> attributes) {
    // assign drops the previous tag but lets the string keep its memory for the many tags of a
    // large result.
    tag_.assign(indent, ' ').append("<").append(name);
    for (const Attribute& attribute : attributes) {
        tag_.append(" ").append(attribute.name).append("=\"").append(attribute.value).append("\"");
    }
    // Only ContentFollows goes without the line break, and only EmptyElement closes itself.
    tag_.append(end == TagEnd::EmptyElement ? "/>" : ">").append(end == TagEnd::ContentFollows ? "" : "\n");
    return explain(file.write(tag_), PersistMessage::StartTagNotWritten);
}

Status XPstVantorelPersist::writeEndTag(PendingFile& file, std::size_t indent, std::string_view name) {
    tag_.assign(indent, ' ').append("</").append(name).append(">\n");
    return explain(file.write(tag_), PersistMessage::EndTagNotWritten);
}

Status XPstVantorelPersist::writeText(std::string_view text) {
    return explain(dataFile().write(text), PersistMessage::TextNotWritten);
}

} // namespace vantorel
