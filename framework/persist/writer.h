#pragma once

#include "framework/descriptor/xml_columns.h"
#include "framework/persist/messages.h"
#include "framework/persist/pending_file.h"
#include "framework/persist/temp_data.h"

#include <span>

namespace vantorel {

/// The values of statement attribute 1054.
enum class PersistMode : SQLULEN { None = 0, InlineSchema = 1, SeparateSchema = 2 };

constexpr bool isKnownPersistMode(PersistMode mode) {
    return mode == PersistMode::InlineSchema || mode == PersistMode::SeparateSchema;
}

/// The order of writing an XML record set, and its files; a derived class supplies the format. The calls are `open`,
/// `writeSchema`, `writeData` and `commit`. One out of order fails and changes nothing; any other failure closes the
/// writer. The targets are untouched before `commit`, and no temporary file outlasts the writer.
class XPstPersist {
public:
    virtual ~XPstPersist() = default;

    virtual Status open(std::u16string_view name, PersistMode mode);
    Status writeSchema(std::span<const XmlColumnInfo> columns);
    Status writeData(const XPstTempData::Stores& stores, std::size_t rowCount);
    Status commit();
    void abort() { reset(); }
    virtual bool isSupported() const { return true; }

protected:
    struct Column : XmlColumnInfo {
        std::string xmlName;
    };

    virtual Status writeSchemaStart() = 0;
    virtual Status writeSchemaEnd() = 0;
    virtual Status writeColumnDeclaration(const Column& column) = 0;
    virtual Status writeDataStart() = 0;
    virtual Status writeDataEnd() = 0;
    virtual Status writeRecordStart() = 0;
    virtual Status writeRecordEnd() = 0;
    /// None is NULL.
    virtual Status writeColumnValue(const Column& column, std::optional<ByteView> value) = 0;

    PendingFile& dataFile() { return dataFile_; }
    PendingFile& schemaFile() { return mode_ == PersistMode::SeparateSchema ? schemaFile_ : dataFile_; }
    /// The target's name between its directory and its first full stop.
    std::u16string_view targetStem() const;

    /// Adds the message behind the reasons of a step that failed.
    static Status explain(Status outcome, PersistMessage message);
    static Status explain(Status outcome, PersistMessage message, const Column& column);

private:
    enum class State { Closed, FilesCreated, SchemaWritten };

    Status createFiles();
    Status closeFiles();
    void deleteTempFiles();
    void reset();
    Status writeProlog();
    Status declareColumn(const XmlColumnInfo& description);
    Status writeRecord(XPstTempData& values);
    std::u16string_view targetDirectory() const;
    std::u16string schemaTarget() const;

    std::u16string target_;
    PersistMode mode_ = PersistMode::None;
    State state_ = State::Closed;
    PendingFile dataFile_;
    PendingFile schemaFile_;
    std::vector<Column> columns_;
};

} // namespace vantorel
