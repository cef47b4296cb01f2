/*
 * Writes an XML record set under temporary names beside the target and gives the files their final
 * names only at commit. The state moves from Closed to FilesCreated to SchemaWritten, and each
 * public step tests it before doing anything else. A scope guard then resets the writer if the
 * step returns early. The format comes from virtual hooks, whose failures `explain` turns into a
 * message. The column list filled while the schema is written later decides how many values make
 * up a row and in which order they are read.
 */
#include "framework/persist/writer.h"

#include "framework/persist/xml_text.h"
#include "support/base/scope_exit.h"
#include "support/errors/errors.h"

#include <atomic>
#include <chrono>
#include <unistd.h>

namespace vantorel {
namespace {

/// Differs from that of every other writer; the exclusive creation guards against the rest.
std::u16string uniqueName() {
    // Two threads that read the same clock value still get different numbers, since the increment
    // is atomic.
    static std::atomic<unsigned> serial = 0;
    const auto now = std::chrono::system_clock::now().time_since_epoch().count();
    const std::string name =
        "xps" + std::to_string(getpid()) + '-' + std::to_string(now) + '-' + std::to_string(++serial);
    return {name.begin(), name.end()};
}

} // namespace

// The outcome's own status is not passed on: on failure the caller gets what `fail` returns.
Status XPstPersist::explain(Status outcome, PersistMessage message) {
    return failed(outcome) ? fail(message) : Status::Ok;
}

Status XPstPersist::explain(Status outcome, PersistMessage message, const Column& column) {
    return failed(outcome) ? fail(message, std::u16string_view(column.name)) : Status::Ok;
}

Status XPstPersist::open(std::u16string_view name, PersistMode mode) {
    if (state_ != State::Closed) {
        return fail(PersistMessage::AlreadyOpen);
    }
    // Armed only after the state test, so a second `open` leaves the record set in progress
    // untouched.
    ScopeExit abandon([this] { reset(); });
    // Target and mode must be set before `createFiles`, which takes the directory from one and the
    // number of files from the other.
    target_ = name;
    mode_ = mode;
    RETURN_IF_FAILED(createFiles());
    state_ = State::FilesCreated;
    abandon.dismiss();
    return Status::Ok;
}

Status XPstPersist::writeSchema(std::span<const XmlColumnInfo> columns) {
    if (state_ != State::FilesCreated) {
        return fail(PersistMessage::NotOpen);
    }
    ScopeExit abandon([this] { reset(); });
    RETURN_IF_FAILED(explain(writeProlog(), PersistMessage::PrologNotWritten));
    RETURN_IF_FAILED(explain(writeSchemaStart(), PersistMessage::SchemaStartNotWritten));
    for (const XmlColumnInfo& column : columns) {
        RETURN_IF_FAILED(declareColumn(column));
    }
    RETURN_IF_FAILED(explain(writeSchemaEnd(), PersistMessage::SchemaEndNotWritten));
    RETURN_IF_FAILED(explain(writeDataStart(), PersistMessage::DataStartNotWritten));
    state_ = State::SchemaWritten;
    abandon.dismiss();
    return Status::Ok;
}

Status XPstPersist::declareColumn(const XmlColumnInfo& description) {
    // The reference holds only until the next column is added, so it must not be kept. A column
    // whose name or declaration fails stays in the list until the guard in `writeSchema` clears
    // it.
    Column& column = columns_.emplace_back(Column{description, {}});
    RETURN_IF_FAILED(explain(makeXmlName(column.name, column.xmlName), PersistMessage::DeclarationNotWritten, column));
    return explain(writeColumnDeclaration(column), PersistMessage::DeclarationNotWritten, column);
}

// The state stays SchemaWritten, so further calls before `commit` append more rows. Each call
// reads its stores from the first value, because the attached reader has its own position.
Status XPstPersist::writeData(const XPstTempData::Stores& stores, std::size_t rowCount) {
    if (state_ != State::SchemaWritten) {
        return fail(PersistMessage::SchemaMissing);
    }
    ScopeExit abandon([this] { reset(); });
    XPstTempData values = XPstTempData::attach(stores);
    for (std::size_t row = 0; row < rowCount; ++row) {
        RETURN_IF_FAILED(writeRecord(values));
    }
    abandon.dismiss();
    return Status::Ok;
}

// Takes one stored value for each column, in the order of declaration: three columns and two rows
// use up six values. Stores that run out early make the read fail, and with it the whole writer.
Status XPstPersist::writeRecord(XPstTempData& values) {
    RETURN_IF_FAILED(explain(writeRecordStart(), PersistMessage::RecordStartNotWritten));
    for (const Column& column : columns_) {
        std::optional<ByteView> value;
        RETURN_IF_FAILED(explain(values.read(value), PersistMessage::StoredValueNotRead));
        RETURN_IF_FAILED(explain(writeColumnValue(column, value), PersistMessage::ColumnNotWritten, column));
    }
    return explain(writeRecordEnd(), PersistMessage::RecordEndNotWritten);
}

Status XPstPersist::commit() {
    if (state_ != State::SchemaWritten) {
        return fail(PersistMessage::SchemaMissing);
    }
    // Never dismissed, so the writer is closed after a successful commit too.
    const ScopeExit finish([this] { reset(); });
    const std::u16string schemaName = schemaTarget();
    const bool hasSchemaFile = mode_ == PersistMode::SeparateSchema;
    // A target of /out/rows.xsd with a separate schema yields /out/rows.xsd for the schema as
    // well.
    if (hasSchemaFile && schemaName == target_) {
        // The schema would take the place of the rows.
        return fail(PersistMessage::SchemaFileNotRenamed);
    }
    RETURN_IF_FAILED(explain(writeDataEnd(), PersistMessage::DataEndNotWritten));
    // Closing comes before the first move, so an error on closing is reported while the target is
    // still untouched.
    RETURN_IF_FAILED(closeFiles());
    RETURN_IF_FAILED(explain(dataFile_.moveTo(target_), PersistMessage::DataFileNotRenamed));
    return hasSchemaFile ? explain(schemaFile_.moveTo(schemaName), PersistMessage::SchemaFileNotRenamed) : Status::Ok;
}

Status XPstPersist::createFiles() {
    // Both files share a base name in the target's own directory, so the move at commit stays
    // within that directory.
    const std::u16string base = std::u16string(targetDirectory()) + uniqueName();
    RETURN_IF_FAILED(explain(dataFile_.create(base + u".xml"), PersistMessage::DataFileNotCreated));
    if (mode_ != PersistMode::SeparateSchema) {
        return Status::Ok;
    }
    return explain(schemaFile_.create(base + u".xsd"), PersistMessage::SchemaFileNotCreated);
}

Status XPstPersist::closeFiles() {
    RETURN_IF_FAILED(explain(dataFile_.close(), PersistMessage::DataEndNotWritten));
    // With an inline schema this file was never created, so `commit` relies on its close
    // succeeding all the same.
    return explain(schemaFile_.close(), PersistMessage::SchemaEndNotWritten);
}

void XPstPersist::deleteTempFiles() {
    dataFile_.discard();
    schemaFile_.discard();
}

void XPstPersist::reset() {
    columns_.clear();
    deleteTempFiles();
    mode_ = PersistMode::None;
    state_ = State::Closed;
    target_.clear();
}

Status XPstPersist::writeProlog() {
    return dataFile_.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
}

// Keeps the trailing slash: /out/rows.xml gives /out/, and a name without a slash gives an empty
// view. The view points into `target_` and ends with it.
std::u16string_view XPstPersist::targetDirectory() const {
    const std::size_t slash = target_.rfind(u'/');
    return std::u16string_view(target_).substr(0, slash != std::u16string::npos ? slash + 1 : 0);
}

// The directory is cut off first, so full stops in it do not count. /out/rows.v2.xml gives rows,
// and the schema then goes to /out/rows.xsd. A name without a full stop is taken whole.
std::u16string_view XPstPersist::targetStem() const {
    const std::u16string_view name = std::u16string_view(target_).substr(targetDirectory().size());
    return name.substr(0, name.find(u'.'));
}

std::u16string XPstPersist::schemaTarget() const {
    return std::u16string(targetDirectory()).append(targetStem()).append(u".xsd");
}

} // namespace vantorel
