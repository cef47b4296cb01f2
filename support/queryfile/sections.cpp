#include "support/queryfile/query_file.h"
#include "support/text/compare.h"
#include "support/text/trim.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace vantorel {
namespace {

constexpr std::string_view descriptionCommand = "SET.QUERY.DESCRIPTION";
constexpr std::string_view descriptionOpening = " ('";
constexpr std::string_view descriptionClosing = "')";
constexpr std::size_t longestDescriptionLine =
    descriptionCommand.size() + descriptionOpening.size() + ZoQueryFile::longestDescription + descriptionClosing.size();

bool isStandardSection(std::string_view name) {
    return std::any_of(ZoQueryFile::Sections.begin(), ZoQueryFile::Sections.end(),
                       [name](std::string_view standard) { return strEqualCi(name, standard); });
}

/// Empty when there is none.
std::string_view descriptionLineOf(std::string_view definition) {
    const std::size_t start = std::min(definition.find(descriptionCommand), definition.size());
    const std::string_view line = definition.substr(start, longestDescriptionLine);
    return line.substr(0, line.find('\n'));
}

} // namespace

int ZoQueryFile::SectionInfo::compare(const SectionInfo& other) const {
    const auto rank = [](const SectionInfo& section) {
        return std::tuple(!isStandardSection(section.name),
                          section.contentOffset.value_or(std::numeric_limits<std::int64_t>::max()));
    };
    return (rank(*this) > rank(other)) - (rank(*this) < rank(other));
}

auto ZoQueryFile::knownSection(std::string_view name) -> SectionInfo* {
    for (SectionInfo& section : sections_) {
        if (section.name.view() == name) {
            return &section;
        }
    }
    return nullptr;
}

Status ZoQueryFile::addSection(std::string_view name, std::optional<std::int64_t> contentOffset) {
    if (knownSection(name) != nullptr) {
        return Status::Ok;
    }
    SectionInfo section;
    section.contentOffset = contentOffset;
    RETURN_IF_FAILED(section.name.initialize(name));
    return sections_.add(std::move(section));
}

/// Scans on until the section is known; without a name, to the end of the file.
Status ZoQueryFile::findSection(std::optional<std::string_view> name) {
    if (!scanOffset_ || (name && knownSection(*name) != nullptr)) {
        return Status::Ok;
    }
    RETURN_IF_FAILED(reader_.seek(*scanOffset_));
    for (Line line;;) {
        RETURN_IF_FAILED(readLine(line));
        if (line.text.empty()) {
            scanOffset_.reset();
            return Status::Ok;
        }
        const std::optional<std::string_view> found = sectionNameOf(line.text);
        if (!found) {
            continue;
        }
        RETURN_IF_FAILED(addSection(*found, reader_.highWaterOffset()));
        scanOffset_ = reader_.highWaterOffset();
        if (marks_.firstSectionOffset == 0) {
            marks_.firstSectionOffset = line.offset;
        }
        if (found == name) {
            return Status::Ok;
        }
    }
}

/// Null when there is no such section.
Status ZoQueryFile::getSectionInfo(std::string_view name, SectionInfo*& section) {
    RETURN_IF_FAILED(findSection(name));
    section = knownSection(name);
    return Status::Ok;
}

Status ZoQueryFile::getFirstSectionOffset(std::int64_t& offset) {
    if (marks_.firstSectionOffset == 0) {
        RETURN_IF_FAILED(findSection(std::nullopt));
    }
    offset = marks_.firstSectionOffset;
    return Status::Ok;
}

Status ZoQueryFile::readContent(const SectionInfo& section, ZoString& text) {
    text.clear();
    if (section.replaced) {
        RETURN_IF_FAILED(store_.read(section.storePosition, text, section.length));
    } else {
        RETURN_IF_FAILED(reader_.seek(*section.contentOffset));
        for (Line line;;) {
            RETURN_IF_FAILED(readLine(line));
            if (line.text.empty() || sectionNameOf(line.text)) {
                break;
            }
            if (!text.empty() || line.text.view() != "\n") {
                RETURN_IF_FAILED(text.concat(line.text));
            }
        }
    }
    return text.empty() ? Status::Ok : text.forceEol(2);
}

Status ZoQueryFile::getSectionChunk(SectionName name, ZoString& text) {
    SectionInfo* section = nullptr;
    RETURN_IF_FAILED(getSectionInfo(name, section));
    return section != nullptr ? readContent(*section, text) : text.initialize("");
}

Status ZoQueryFile::getHugeSectionChunk(SectionName name, RamBlock<char>& buffer, std::size_t& length) {
    buffer.reset();
    length = 0;
    ZoString text;
    RETURN_IF_FAILED(getSectionChunk(name, text));
    if (text.empty()) {
        return Status::Ok;
    }
    buffer = ramAllocBlock<char>(text.length());
    if (!buffer) {
        return Status::Failed;
    }
    length = text.view().copy(buffer.get(), text.length());
    return Status::Ok;
}

Status ZoQueryFile::setHugeSectionChunk(SectionName name, std::string_view content) {
    StoreOffset position = 0;
    RETURN_IF_FAILED(store_.tmpFindSpace(content.size(), position));
    RETURN_IF_FAILED(store_.writeHuge(position, bytesOf(content)));
    RETURN_IF_FAILED(findSection(name));
    RETURN_IF_FAILED(addSection(name, std::nullopt));

    SectionInfo& section = *knownSection(name);
    if (section.length > 0) {
        store_.tmpFreeSpace(section.storePosition, section.length);
    }
    section.replaced = true;
    section.storePosition = position;
    section.length = content.size();
    section.removed = false;
    modified_ = true;
    return Status::Ok;
}

Status ZoQueryFile::doesSectionExist(SectionName name, bool& exists) {
    SectionInfo* section = nullptr;
    RETURN_IF_FAILED(getSectionInfo(name, section));
    exists = section != nullptr;
    return Status::Ok;
}

Status ZoQueryFile::removeSection(SectionName name) {
    SectionInfo* section = nullptr;
    RETURN_IF_FAILED(getSectionInfo(name, section));
    if (section != nullptr) {
        section->removed = true;
    }
    return Status::Ok;
}

Status ZoQueryFile::getLines(SectionName name, ZoArray<ZoString>& lines) {
    ZoString text;
    RETURN_IF_FAILED(getSectionChunk(name, text));
    for (std::string_view rest = text; !rest.empty();) {
        const std::string_view next = rest.substr(0, rest.find('\n'));
        rest.remove_prefix(std::min(next.size() + 1, rest.size()));
        if (!next.empty()) {
            ZoString line;
            RETURN_IF_FAILED(line.initialize(next));
            RETURN_IF_FAILED(lines.add(std::move(line)));
        }
    }
    return Status::Ok;
}

Status ZoQueryFile::getParams(ZoArray<ZofParam>& parameters) {
    ZoArray<ZoString> lines;
    RETURN_IF_FAILED(getLines(SectionType::Parameters, lines));
    for (std::size_t index = 1; index < lines.size(); ++index) {
        ZofParam parameter;
        RETURN_IF_FAILED(parameter.initialize(lines[index]));
        RETURN_IF_FAILED(parameters.add(std::move(parameter)));
    }
    return Status::Ok;
}

Status ZoQueryFile::setParams(const ZoArray<ZofParam>& parameters) {
    ZoString text;
    RETURN_IF_FAILED(text.initialize("PARAMETER.CLEAR ()\n"));
    for (const ZofParam& parameter : parameters) {
        RETURN_IF_FAILED(parameter.getParamLine(text));
    }
    return setHugeSectionChunk(SectionType::Parameters, text);
}

Status ZoQueryFile::getDescription(ZoString& description) {
    ZoString definition;
    RETURN_IF_FAILED(getSectionChunk(SectionType::Definition, definition));
    const std::string_view line = descriptionLineOf(definition);
    const std::size_t opening = line.find('\'');
    if (opening == notFound) {
        return Status::Failed;
    }
    const std::string_view rest = line.substr(opening + 1);
    return description.initialize(rest.substr(0, rest.rfind('\'')));
}

Status ZoQueryFile::setDescription(std::string_view description) {
    if (description.size() > longestDescription || description.find('\n') != notFound) {
        return Status::Failed;
    }
    ZoString line;
    RETURN_IF_FAILED(line.concatAll(descriptionCommand, descriptionOpening, description, descriptionClosing));
    ZoString definition;
    RETURN_IF_FAILED(getSectionChunk(SectionType::Definition, definition));
    if (const std::string_view former = descriptionLineOf(definition); !former.empty()) {
        RETURN_IF_FAILED(definition.replaceSubString(former, line));
    } else {
        RETURN_IF_FAILED(line.concat('\n'));
        RETURN_IF_FAILED(definition.changeChars(0, 0, line));
    }
    return setHugeSectionChunk(SectionType::Definition, definition.view().substr(0, strRightTrim(definition.view())));
}

Status ZoQueryFile::appendSections(ZoString& text) {
    RETURN_IF_FAILED(findSection(std::nullopt));
    std::stable_sort(sections_.begin(), sections_.end(),
                     [](const SectionInfo& first, const SectionInfo& second) { return first.compare(second) < 0; });
    ZoString content;
    for (const SectionInfo& section : sections_) {
        if (!section.removed) {
            RETURN_IF_FAILED(readContent(section, content));
            RETURN_IF_FAILED(text.concatAll("[", section.name, "]\n", content, content.empty() ? "\n" : ""));
        }
    }
    return Status::Ok;
}

} // namespace vantorel
