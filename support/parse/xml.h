#pragma once

#include "support/base/array.h"
#include "support/base/status.h"
#include "support/text/string.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace vantorel {

class OsFile;

/// What elements and attributes have in common.
struct ZoXMLItem {
    ZoStringW prefix; ///< null unless the name is written "prefix:name"
    ZoStringW name;
    std::size_t position = 0; ///< in bytes, from behind a byte-order mark
    std::size_t line = 1;
};

struct ZoXMLAttribute : ZoXMLItem {
    ZoStringW value; ///< as it stands between the quotes
};

/// An element. It has a text or children, never both.
struct ZoXMLNode : ZoXMLItem {
    /// These walk in document order and answer null after the last.
    const ZoXMLNode* getFirstChildNode(std::size_t& index) const { return getNextChildNode(index = 0); }
    const ZoXMLNode* getNextChildNode(std::size_t& index) const {
        return index < children.getCount() ? children[index++].get() : nullptr;
    }

    const ZoXMLAttribute* getFirstAttribute(std::size_t& index) const { return getNextAttribute(index = 0); }
    const ZoXMLAttribute* getNextAttribute(std::size_t& index) const {
        return index < attributes.getCount() ? &attributes[index++] : nullptr;
    }

    const ZoXMLNode* parent = nullptr;
    ZoStringW text; ///< without the white space and one pair of double quotes around it; null when there is none
    ZoArray<ZoXMLAttribute> attributes;
    ZoOwningArray<ZoXMLNode> children;
};

/// Reads the XML that describes bulk data: UTF-8, a declaration, then nested elements with attributes in double quotes
/// and plain text. Entities are not decoded, an end tag has no prefix, and empty-element tags, CDATA sections and
/// processing instructions are errors. So is a file that ends before its root element does.
class ZoXML {
public:
    static constexpr std::size_t maxDepth = 256;

    /// A syntax error is posted once for each element that is open.
    Status init(std::u16string_view path);
    Status init(std::string_view path, std::int32_t codePage);
    /// The same for a file that the caller opened and closes.
    Status init(const OsFile& file);

    /// The same for a file's contents.
    Status parse(std::string_view document);

    /// Null until a document was read.
    const ZoXMLNode* root() const { return root_.get(); }

private:
    std::unique_ptr<ZoXMLNode> root_;
};

} // namespace vantorel
