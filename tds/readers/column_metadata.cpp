/*
 * Reads the column descriptions of a reply one after another and turns each into a record of the
 * descriptor. Every field is read in wire order from the same reader, so a field read with the
 * wrong width, or left out, would shift all that follow. For each column a fresh wire description
 * is filled first and then handed to tdsDescribeWireColumn, and the first failure ends the walk.
 */
#include "tds/readers/column_metadata.h"

#include "tds/packet/packet_reader.h"
#include "tds/readers/column_description.h"
#include "tds/readers/records.h"
#include "tds/readers/type_info_reader.h"
#include "tds/types/engine_state.h"
#include "tds/types/wire_types.h"

#include <algorithm>
#include <string>

namespace vantorel {
namespace {

using enum TdsType;

// The length counts UTF-16 code units and not bytes: 5 characters take 10 bytes from the reply.
// The text is resized before the read, so after a failure it has the new length but no usable
// content.
Status readText(TdsNetReadBuffer& reader, std::size_t characters, std::u16string& text) {
    text.resize(characters);
    RETURN_IF_FAILED(reader.readBytes(writableBytesOf(text.data(), characters * sizeof(char16_t))));
    return Status::Ok;
}

// Length is the width of the count on the wire: two bytes for a table name part, one for a column
// name.
template <typename Length>
Status readPrefixedText(TdsNetReadBuffer& reader, std::u16string& text) {
    Length characters = 0;
    RETURN_IF_FAILED(reader.readNumber(characters));
    return readText(reader, characters, text);
}

Status readTableName(TdsEngineStatement& statement, TdsNetReadBuffer& reader, TdsWireColumn& column) {
    // Before TDS 7.2 no part count is sent, and the name is a single part.
    std::uint8_t parts = 1;
    if (statement.engineConnection().settings.isTds72OrLater()) {
        RETURN_IF_FAILED(reader.readByte(parts));
    }
    // The count is kept as it was sent, so it can exceed the highest index filled below: four
    // parts give a count of 4 but fill indices 0 to 2.
    column.tablePartCount = parts;
    for (std::size_t part = 0; part < parts; ++part) {
        std::u16string text;
        RETURN_IF_FAILED(readPrefixedText<std::uint16_t>(reader, text));
        // With more than three parts, each replaces the table name in turn.
        column.tableParts[std::min<std::size_t>(part, 2)] = std::move(text);
    }
    return Status::Ok;
}

Status readWireColumn(TdsEngineStatement& statement, TdsNetReadBuffer& reader, bool compute, TdsWireColumn& column) {
    column.compute = compute;
    if (compute) {
        std::uint16_t operand = 0;
        RETURN_IF_FAILED(reader.readByte(column.op));
        // The operand is read only to move past it; nothing keeps it.
        RETURN_IF_FAILED(reader.readNumber(operand));
    }
    if (statement.engineConnection().settings.isTds72OrLater()) {
        // The user type is read straight into its field here, while older connections send two
        // bytes, which are widened.
        RETURN_IF_FAILED(reader.readNumber(column.type.userType));
    } else {
        std::uint16_t userType = 0;
        RETURN_IF_FAILED(reader.readNumber(userType));
        column.type.userType = userType;
    }
    RETURN_IF_FAILED(reader.readNumber(column.flags));
    column.type.flags = column.flags;
    RETURN_IF_FAILED(tdsReadTypeInfo(reader, column.type));
    // Only these three types have a table name between their type and the column name, so the type
    // must be known first.
    const TdsType type = tdsTypeOf(column.type.tdsType);
    if (type == Text || type == NText || type == Image) {
        RETURN_IF_FAILED(readTableName(statement, reader, column));
    }
    return readPrefixedText<std::uint8_t>(reader, column.name);
}

} // namespace

Status tdsReadColMetadata(TdsEngineStatement& statement, SswpIRD& descriptor, TdsNetReadBuffer& reader,
                          std::uint16_t count, bool compute) {
    for (std::uint16_t number = 1; number <= count; ++number) {
        TdsWireColumn column;
        RETURN_IF_FAILED(readWireColumn(statement, reader, compute, column));
        RETURN_IF_FAILED(tdsDescribeWireColumn(statement, reader, descriptor.record(number), number, column));
    }
    return Status::Ok;
}

} // namespace vantorel
