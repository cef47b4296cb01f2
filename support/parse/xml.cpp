#include "support/parse/xml.h"

#include "support/errors/errors.h"
#include "support/os/file.h"
#include "support/parse/messages.h"
#include "support/parse/scanner.h"
#include "support/text/compare.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace vantorel {
namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view whiteSpace = " \t\n\v\f\r";
constexpr std::string_view commentEnd = "-->";
constexpr std::size_t excerptLength = 16;

ZoSubString excerptOf(std::string_view text) {
    text = text.substr(0, excerptLength);
    return {text.substr(0, zoWholeLength(text, zoCPType::Utf8)), zoCPType::Utf8};
}

std::string_view withoutOuterQuotes(std::string_view text) {
    return text.size() > 1 && text.front() == '"' && text.back() == '"' ? text.substr(1, text.size() - 2) : text;
}

/// Tags are read as tokens; text and comments, in which quotes and operators mean nothing, as plain bytes.
class XmlParser {
public:
    explicit XmlParser(std::string_view text) : text_(text), scanner_(ZoSubString(text, zoCPType::Utf8)) {}

    Status parseDocument(std::unique_ptr<ZoXMLNode>& root) {
        RETURN_IF_FAILED(parseDeclaration());
        return parseNode(nullptr, 1, root);
    }

private:
    TokenType nextToken() {
        token_ = scanner_.getToken();
        if (token_.type == TokenType::GreaterEquals) {
            token_ = ZoToken(token_.substr(0, 1), token_.position, TokenType::Greater);
            scanner_.setPosition(token_.endPosition());
        }
        return token_.type;
    }

    bool atDoubleQuoted() const { return token_.type == TokenType::Quoted && token_[0] == '"'; }
    Status expect(TokenType type) { return nextToken() == type ? Status::Ok : failAt(token_.position); }

    Status failAt(std::size_t position) const {
        return fail(SqlState::General, ParseMessage::SyntaxErrorIn, position, excerptOf(text_.substr(position)));
    }

    Status failAtEnd() const { return failAt(text_.size()); }

    /// Items are located in the order of their positions.
    void locate(ZoXMLItem& item, std::size_t position) {
        const std::string_view passed = text_.substr(locatedPosition_, position - locatedPosition_);
        line_ += static_cast<std::size_t>(std::count(passed.begin(), passed.end(), '\n'));
        locatedPosition_ = position;
        item.position = position;
        item.line = line_;
    }

    /// The first tag counts as the declaration, whatever it is.
    Status parseDeclaration() {
        enum class State { Idle, Armed, Value } state = State::Idle;
        RETURN_IF_FAILED(expect(TokenType::Less));
        while (nextToken() != TokenType::Greater && token_.type != TokenType::End) {
            const bool isWord = token_.type == TokenType::Word;
            if (state == State::Idle) {
                state = isWord && strEqualCi(token_, "encoding") ? State::Armed : State::Idle;
            } else if (state == State::Armed) {
                state = token_.type == TokenType::Equals ? State::Value : State::Idle;
            } else if (!isWord) {
                const std::string_view encoding = withoutOuterQuotes(token_);
                if (atDoubleQuoted() && !strEqualCi(encoding, "utf-8")) {
                    return fail(SqlState::General, ParseMessage::UnsupportedXmlEncoding, excerptOf(encoding));
                }
                state = State::Idle;
            }
        }
        return Status::Ok;
    }

    Status parseNode(const ZoXMLNode* parent, std::size_t depth, std::unique_ptr<ZoXMLNode>& result) {
        std::size_t start = 0;
        RETURN_IF_FAILED(passCommentsToStartTag(start));
        if (depth > ZoXML::maxDepth) {
            return failAt(start);
        }
        std::unique_ptr<ZoXMLNode> node = ramMake<ZoXMLNode>();
        if (!node) {
            return Status::Failed;
        }
        node->parent = parent;
        locate(*node, start);
        RETURN_IF_FAILED(parseName(*node));
        while (token_.type != TokenType::Greater) {
            RETURN_IF_FAILED(parseAttribute(*node));
        }
        RETURN_IF_FAILED(parseText(*node));
        RETURN_IF_FAILED(parseChildren(*node, depth));
        result = std::move(node);
        return Status::Ok;
    }

    /// Stops on the token behind the "<".
    Status passCommentsToStartTag(std::size_t& start) {
        for (;;) {
            RETURN_IF_FAILED(expect(TokenType::Less));
            start = token_.position;
            if (nextToken() != TokenType::Exclamation) {
                return Status::Ok;
            }
            RETURN_IF_FAILED(expect(TokenType::MinusMinus));
            const std::size_t end = text_.find(commentEnd, scanner_.position());
            if (end == notFound) {
                return failAtEnd();
            }
            scanner_.setPosition(end + commentEnd.size());
        }
    }

    /// Starts on the first token of the name, and stops on the one behind it.
    Status parseName(ZoXMLItem& item) {
        if (token_.type != TokenType::Word) {
            return failAt(token_.position);
        }
        std::string_view name = token_;
        if (nextToken() == TokenType::Colon) {
            RETURN_IF_FAILED(expect(TokenType::Word));
            RETURN_IF_FAILED(item.prefix.initialize(std::exchange(name, token_.view()), zoCPType::Utf8));
            nextToken();
        }
        return item.name.initialize(name, zoCPType::Utf8);
    }

    Status parseAttribute(ZoXMLNode& node) {
        ZoXMLAttribute attribute;
        locate(attribute, token_.position);
        RETURN_IF_FAILED(parseName(attribute));
        if (token_.type != TokenType::Equals || nextToken() != TokenType::Quoted || !atDoubleQuoted()) {
            return failAt(token_.position);
        }
        RETURN_IF_FAILED(attribute.value.initialize(withoutOuterQuotes(token_), zoCPType::Utf8));
        nextToken();
        return node.attributes.add(std::move(attribute));
    }

    /// The "<" that ends the text which starts here. One in a text that is enclosed in double quotes does not.
    std::size_t findTextEnd(std::size_t start) {
        if (text_[start] == '"') {
            scanner_.setPosition(start);
            if (nextToken() == TokenType::Quoted && nextToken() == TokenType::Less) {
                return token_.position;
            }
        }
        return text_.find('<', start);
    }

    Status parseText(ZoXMLNode& node) {
        const std::size_t start = text_.find_first_not_of(whiteSpace, scanner_.position());
        const std::size_t end = start != notFound ? findTextEnd(start) : notFound;
        if (end == notFound) {
            return failAtEnd();
        }
        scanner_.setPosition(end);
        if (start == end) {
            return Status::Ok;
        }
        const std::size_t last = text_.find_last_not_of(whiteSpace, end - 1);
        return node.text.initialize(withoutOuterQuotes(text_.substr(start, last + 1 - start)), zoCPType::Utf8);
    }

    Status parseChildren(ZoXMLNode& node, std::size_t depth) {
        while (nextToken() == TokenType::Less) {
            const std::size_t start = token_.position;
            if (nextToken() == TokenType::Slash) {
                return parseEndTag(node);
            }
            const std::size_t childPosition = token_.position;
            if (token_.type == TokenType::End || !node.text.isNull()) {
                return failAt(childPosition);
            }
            scanner_.setPosition(start);
            std::unique_ptr<ZoXMLNode> child;
            if (failed(parseNode(&node, depth + 1, child))) {
                return failAt(childPosition);
            }
            RETURN_IF_FAILED(node.children.add(std::move(child)));
        }
        return failAt(token_.position);
    }

    Status parseEndTag(const ZoXMLNode& node) {
        RETURN_IF_FAILED(expect(TokenType::Word));
        if (strCompareUTF8(node.name, token_) != 0) {
            return failAt(token_.position);
        }
        return expect(TokenType::Greater);
    }

    std::string_view text_;
    ZoScanner scanner_;
    ZoToken token_;
    std::size_t locatedPosition_ = 0;
    std::size_t line_ = 1;
};

Status readWholeFile(const OsFile& file, ZoString& contents) {
    const std::optional<FileStamp> stamp = bosFileDateSize(file);
    if (!stamp) {
        return bosMapError(errno, file.name());
    }
    if (!std::in_range<std::ptrdiff_t>(stamp->size)) {
        return failOutOfMemory();
    }
    const auto size = static_cast<std::size_t>(stamp->size);
    RETURN_IF_FAILED(contents.initialize(size));
    std::size_t count = 0;
    RETURN_IF_FAILED(bosFileRead(file, 0, writableBytesOf(contents.data(), size), count));
    contents.setLength(count);
    return count == size ? Status::Ok : bosMapError(EIO, file.name());
}

} // namespace

Status ZoXML::init(std::u16string_view path) {
    OsFile file;
    RETURN_IF_FAILED(bosFileOpen(path, FileOpen::Read, file));
    RETURN_IF_FAILED(init(file));
    return bosFileClose(file);
}

Status ZoXML::init(const OsFile& file) {
    ZoString contents;
    RETURN_IF_FAILED(readWholeFile(file, contents));
    return parse(contents);
}

Status ZoXML::init(std::string_view path, std::int32_t codePage) {
    ZoStringW widePath;
    RETURN_IF_FAILED(widePath.initializeFromCodePage(path, codePage));
    return init(widePath);
}

Status ZoXML::parse(std::string_view document) {
    root_.reset();
    if (document.starts_with(byteOrderMark)) {
        document.remove_prefix(byteOrderMark.size());
    }
    return XmlParser(document).parseDocument(root_);
}

} // namespace vantorel
