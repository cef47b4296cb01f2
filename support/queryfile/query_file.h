#pragma once

#include "support/base/array.h"
#include "support/base/memory.h"
#include "support/base/status.h"
#include "support/config/line_reader.h"
#include "support/os/file_name.h"
#include "support/queryfile/file_format.h"
#include "support/queryfile/parameter.h"
#include "support/store/tmp_file.h"
#include "support/text/string.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vantorel {

enum class SectionType { PageLayout, Parameters, Definition, UserCommands };

/// A text file that holds one SQL statement and any number of named sections; file_format.h shows its form. The file
/// is read no further than is asked for, and changes stay in a temporary store until it is saved.
class ZoQueryFile {
public:
    static constexpr std::array<std::string_view, 4> Sections = {"PAGE_LAYOUT", "PARAMETERS", "DEFINITION",
                                                                 "USER COMMANDS"};
    static constexpr std::size_t longestDescription = 255;

    /// A section is named exactly as in its header line, or by its type.
    struct SectionName : std::string_view {
        SectionName(std::string_view name) : std::string_view(name) {}
        SectionName(const char* name) : std::string_view(name) {}
        SectionName(SectionType type) : std::string_view(Sections[static_cast<std::size_t>(type)]) {}
    };

    /// Reads as far as the statement. A file that was open is closed, unless the new one cannot be opened at all.
    Status openFile(std::string_view path);
    /// Forgets the file with all that was read or set.
    Status closeFile();

    Status initialize(std::string_view dbType, std::string_view statement);
    Status setDbType(std::string_view dbType);
    Status setDbName(std::string_view dbName) { return dbName_.initialize(dbName); }
    Status setSqlStmt(std::string_view statement);
    /// The file that saving writes in place of the open one.
    Status setWriteFileName(std::optional<std::string_view> path);
    void setScrambledSaving(bool scramble) { savesScrambled_ = scramble; }

    std::string_view dbType() const { return dbType_; }
    std::string_view dbName() const { return dbName_; }
    QueryFileVersion version() const { return marks_.version; }
    bool isScrambled() const { return marks_.scrambled; }
    bool hasCtzofMark() const { return marks_.ctzof; }
    bool isModified() const { return modified_; }

    /// The view is valid until the statement is set or the file closed.
    Status getSqlStmt(std::string_view& statement);

    /// The content ends in at least two line feeds, unless the section is empty or does not exist.
    Status getSectionChunk(SectionName name, ZoString& text);
    /// The same; the buffer is null for no content.
    Status getHugeSectionChunk(SectionName name, RamBlock<char>& buffer, std::size_t& length);
    /// Replaces the content, or makes the section.
    Status setHugeSectionChunk(SectionName name, std::string_view content);
    Status doesSectionExist(SectionName name, bool& exists);
    /// Saving leaves the section out. Until then it exists and can be read.
    Status removeSection(SectionName name);
    /// Appends the lines that are not empty.
    Status getLines(SectionName name, ZoArray<ZoString>& lines);

    /// Appends the items of the PARAMETERS section.
    Status getParams(ZoArray<ZofParam>& parameters);
    Status setParams(const ZoArray<ZofParam>& parameters);

    /// Fails, posting nothing, when the DEFINITION section has none.
    Status getDescription(ZoString& description);
    /// Fails, posting nothing, for a text that is too long or more than one line.
    Status setDescription(std::string_view description);

    /// Where the first section's header line starts; 0 when there is none.
    Status getFirstSectionOffset(std::int64_t& offset);

    /// Writes the whole file, which needs a database type. When that is the open file, a failure leaves it as it was.
    Status saveToFile(std::string_view path);
    /// Saves to the write file name, or else to the open file.
    Status saveAndClose();
    /// The same, and reads the saved file from then on.
    Status save();
    Status saveAs(std::string_view path);

private:
    struct SectionInfo {
        /// The order of saving: the standard sections first, and those of the file before new ones.
        int compare(const SectionInfo& other) const;

        ZoString name;
        std::optional<std::int64_t> contentOffset; ///< in the file
        bool replaced = false;                     ///< the content is in the store
        StoreOffset storePosition = 0;
        std::size_t length = 0;
        bool removed = false;
    };

    /// What is known of the file that was opened last.
    struct Marks {
        QueryFileVersion version;
        bool scrambled = false;
        bool ctzof = false;
        std::int64_t firstSectionOffset = 0;
    };

    /// A whole line with its line feed; empty at the end of the file.
    struct Line {
        ZoString text;
        std::int64_t offset = 0;
    };

    bool isOpen() const { return !path_.empty(); }
    const FileName& saveTarget() const { return writeFileName_.empty() ? path_ : writeFileName_; }

    Status readLine(Line& line);
    Status readNonBlankLine(Line& line);
    Status readHeader();
    Status readPreamble();
    Status readStatement(ZoString& statement);
    Status locateUnheadedDefinition();

    SectionInfo* knownSection(std::string_view name);
    Status addSection(std::string_view name, std::optional<std::int64_t> contentOffset);
    Status findSection(std::optional<std::string_view> name);
    Status getSectionInfo(std::string_view name, SectionInfo*& section);
    Status readContent(const SectionInfo& section, ZoString& text);

    Status appendPreamble(ZoString& text);
    Status appendSections(ZoString& text);

    ZoFileByLine reader_;
    ZoTmpFile store_;
    ZoArray<SectionInfo> sections_;
    FileName path_;
    FileName writeFileName_;
    Marks marks_;
    ZoString dbType_;
    ZoString dbName_;
    ZoString statement_; ///< null until it is read or set
    std::optional<std::int64_t> statementOffset_;
    std::optional<std::int64_t> scanOffset_; ///< where the search for sections goes on; none at the end of the file
    bool modified_ = false;
    bool savesScrambled_ = false;
};

} // namespace vantorel
