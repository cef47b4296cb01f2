#pragma once

#include "framework/persist/writer.h"

namespace vantorel {

/// Writes a record set in the drivers' own XML format: a schema of the columns, and an element for each row.
class XPstVantorelPersist final : public XPstPersist {
public:
    Status open(std::u16string_view name, PersistMode mode) override;

private:
    /// What differs between the two modes. Indentations count blanks.
    struct Layout {
        std::string schemaStart;
        std::string_view schemaEnd;
        std::string dataStart;
        std::string_view dataEnd;
        std::size_t declarationIndent = 0;
        std::size_t recordIndent = 0;
        std::size_t columnIndent = 0;
    };

    Status writeSchemaStart() override { return schemaFile().write(layout_.schemaStart); }
    Status writeSchemaEnd() override { return schemaFile().write(layout_.schemaEnd); }
    Status writeColumnDeclaration(const Column& column) override;
    Status writeDataStart() override { return dataFile().write(layout_.dataStart); }
    Status writeDataEnd() override { return dataFile().write(layout_.dataEnd); }
    Status writeRecordStart() override;
    Status writeRecordEnd() override;
    Status writeColumnValue(const Column& column, std::optional<ByteView> value) override;

    Status buildHeader(PersistMode mode);
    /// Without a type the element stays open.
    Status writeSchemaElement(const Column& column, std::string_view type);

    struct Attribute {
        std::string_view name;
        std::string value;
    };
    enum class TagEnd { ContentFollows, LineEnds, EmptyElement };

    /// Each facet is an element of the attribute's name.
    Status writeRestrictedElement(const Column& column, std::string_view base, std::span<const Attribute> facets);
    Status writeStartTag(PendingFile& file, std::size_t indent, std::string_view name, TagEnd end,
                         std::span<const Attribute> attributes = {});
    Status writeEndTag(PendingFile& file, std::size_t indent, std::string_view name);
    Status writeText(std::string_view text);

    struct SchemaType;
    static std::optional<SchemaType> schemaTypeOf(const Column& column);

    Layout layout_;
    std::string tag_;
    std::string valueText_;
};

} // namespace vantorel
