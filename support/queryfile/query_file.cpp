#include "support/queryfile/query_file.h"

#include "support/errors/errors.h"
#include "support/os/paths.h"
#include "support/parse/scanner.h"
#include "support/queryfile/file_writing.h"
#include "support/queryfile/messages.h"
#include "support/text/compare.h"
#include "support/text/trim.h"

namespace vantorel {
namespace {

constexpr std::size_t readBufferSize = 2048;
constexpr std::uint16_t versionWithUnheadedDefinition = 2;

Status makeAbsolute(std::string_view path, FileName& name) {
    FileName absolute;
    RETURN_IF_FAILED(absolute.assign(path));
    RETURN_IF_FAILED(bosfpath(absolute));
    name = absolute;
    return Status::Ok;
}

} // namespace

Status ZoQueryFile::openFile(std::string_view path) {
    FileName absolute;
    RETURN_IF_FAILED(makeAbsolute(path, absolute));
    ZoFileByLine reader;
    RETURN_IF_FAILED(reader.openFile(absolute, readBufferSize));
    if (isOpen()) {
        RETURN_IF_FAILED(closeFile());
    }
    reader_ = std::move(reader);
    path_ = absolute;
    marks_ = {};
    if (failed(readHeader()) || failed(readPreamble()) || failed(locateUnheadedDefinition())) {
        ignoreOutcome(closeFile());
        return Status::Failed;
    }
    return Status::Ok;
}

Status ZoQueryFile::closeFile() {
    RETURN_IF_FAILED(reader_.closeFile());
    path_ = writeFileName_ = {};
    dbType_.unInitialize();
    dbName_.unInitialize();
    statement_.unInitialize();
    statementOffset_.reset();
    scanOffset_.reset();
    sections_.deleteContents();
    store_.tmpTruncate();
    return Status::Ok;
}

Status ZoQueryFile::readLine(Line& line) {
    line.text.clear();
    line.offset = reader_.highWaterOffset();
    do {
        ZoSubString piece;
        RETURN_IF_FAILED(reader_.getNextLine(piece));
        RETURN_IF_FAILED(line.text.concat(piece));
    } while (!reader_.isComplete());
    return Status::Ok;
}

Status ZoQueryFile::readNonBlankLine(Line& line) {
    do {
        RETURN_IF_FAILED(readLine(line));
    } while (!line.text.empty() && strRightTrim(line.text.view()) == 0);
    return Status::Ok;
}

Status ZoQueryFile::readHeader() {
    Line line;
    RETURN_IF_FAILED(readLine(line));
    const std::optional<QueryFileHeader> header = parseHeader(line.text);
    if (!header) {
        return fail(QueryFileMessage::BadHeader, path_.view());
    }
    marks_.version = header->version;
    marks_.scrambled = header->scrambling.has_value();
    reader_.setDescrambling(header->scrambling.value_or(ScrambleType::None));
    return dbType_.initialize(header->dbType);
}

Status ZoQueryFile::readPreamble() {
    Line line;
    RETURN_IF_FAILED(readNonBlankLine(line));
    marks_.ctzof = strEqualCi(ZoScanner(line.text).getToken().view(), "CTZOF");
    if (marks_.ctzof) {
        RETURN_IF_FAILED(readNonBlankLine(line));
    }
    if (ZoScanner scanner(line.text); strEqualCi(scanner.getToken().view(), "use")) {
        RETURN_IF_FAILED(dbName_.initialize(scanner.getToken()));
        RETURN_IF_FAILED(readNonBlankLine(line));
    }
    statementOffset_ = scanOffset_ = line.offset;
    return Status::Ok;
}

/// Leaves the reader behind the statement.
Status ZoQueryFile::readStatement(ZoString& statement) {
    RETURN_IF_FAILED(statement.initialize(""));
    RETURN_IF_FAILED(reader_.seek(*statementOffset_));
    Line line;
    do {
        RETURN_IF_FAILED(readLine(line));
        if (sectionNameOf(line.text)) {
            RETURN_IF_FAILED(reader_.seek(line.offset));
            break;
        }
        RETURN_IF_FAILED(statement.concat(line.text));
    } while (!line.text.empty() && !endsStatement(line.text));
    joinStatementLines(statement);
    return Status::Ok;
}

Status ZoQueryFile::locateUnheadedDefinition() {
    if (marks_.version.majorNumber != versionWithUnheadedDefinition) {
        return Status::Ok;
    }
    ZoString statement;
    RETURN_IF_FAILED(readStatement(statement));
    Line line;
    RETURN_IF_FAILED(readNonBlankLine(line));
    const std::string_view definition = SectionName(SectionType::Definition);
    if (sectionNameOf(line.text)) {
        // With no text to take its name, a section that has the header must not be hidden.
        RETURN_IF_FAILED(findSection(definition));
    }
    return addSection(definition, line.offset);
}

Status ZoQueryFile::initialize(std::string_view dbType, std::string_view statement) {
    RETURN_IF_FAILED(setDbType(dbType));
    return setSqlStmt(statement);
}

Status ZoQueryFile::setDbType(std::string_view dbType) {
    modified_ = true;
    return dbType_.initialize(dbType);
}

Status ZoQueryFile::setSqlStmt(std::string_view statement) {
    modified_ = true;
    return statement_.initialize(statement);
}

Status ZoQueryFile::setWriteFileName(std::optional<std::string_view> path) {
    return path ? makeAbsolute(*path, writeFileName_) : writeFileName_.assign("");
}

Status ZoQueryFile::getSqlStmt(std::string_view& statement) {
    if (statement_.isNull() && statementOffset_) {
        ZoString read;
        RETURN_IF_FAILED(readStatement(read));
        statement_ = std::move(read);
    }
    statement = statement_;
    return Status::Ok;
}

Status ZoQueryFile::appendPreamble(ZoString& text) {
    if (!dbName_.empty()) {
        RETURN_IF_FAILED(text.concatAll("use ", dbName_, ";\n"));
    }
    std::string_view statement;
    RETURN_IF_FAILED(getSqlStmt(statement));
    ZoString lines;
    RETURN_IF_FAILED(breakStatementIntoLines(statement, lines));
    return text.concat(lines);
}

Status ZoQueryFile::saveToFile(std::string_view path) {
    if (path.empty() || dbType_.empty()) {
        return Status::Failed;
    }
    FileName target;
    RETURN_IF_FAILED(makeAbsolute(path, target));

    ZoString text;
    RETURN_IF_FAILED(text.concatAll("Z+O 7.0 for ", dbType_, savesScrambled_ ? " (2)" : "", "\n\n"));
    const std::size_t headerLength = text.length();
    RETURN_IF_FAILED(appendPreamble(text));
    RETURN_IF_FAILED(appendSections(text));
    if (savesScrambled_) {
        encrypt(text.elements().subspan(headerLength), ScrambleType::InvertExceptLineFeeds);
    }

    // After a replacement the reader still has the former file open, so the offsets of the sections stay right.
    if (!isOpen() || !isSameFile(target, path_)) {
        RETURN_IF_FAILED(writeWholeFile(target, text));
    } else if (failed(replaceWholeFile(target, text))) {
        return fail(QueryFileMessage::CannotReplace, path_.view());
    }
    modified_ = false;
    return Status::Ok;
}

Status ZoQueryFile::saveAndClose() {
    RETURN_IF_FAILED(saveToFile(saveTarget()));
    return closeFile();
}

Status ZoQueryFile::save() {
    return saveAs(saveTarget());
}

Status ZoQueryFile::saveAs(std::string_view path) {
    FileName name; // the path may be one that closing forgets
    RETURN_IF_FAILED(name.assign(path));
    RETURN_IF_FAILED(saveToFile(name));
    RETURN_IF_FAILED(closeFile());
    return openFile(name);
}

} // namespace vantorel
