/*
 * Identifies each diagnostic of the XML writer, so that a failing step can name its own cause.
 */
#pragma once

#include <cstdint>

namespace vantorel {

// The numbers are written out and have gaps (1002, 1025 to 1028 and 1033). A new entry must take a
// free number and leave the others as they are.
enum class PersistMessage : std::int32_t {
    AlreadyOpen = 1000,
    NotOpen = 1001,
    PrologNotWritten = 1003,
    SchemaStartNotWritten = 1004,
    DeclarationNotWritten = 1005,
    SchemaEndNotWritten = 1006,
    DataStartNotWritten = 1007,
    DataEndNotWritten = 1008,
    SchemaMissing = 1009,
    RecordStartNotWritten = 1010,
    StoredValueNotRead = 1011,
    ColumnNotWritten = 1012,
    RecordEndNotWritten = 1013,
    DataFileNotRenamed = 1014,
    SchemaFileNotRenamed = 1015,
    DataFileNotCreated = 1016,
    SchemaFileNotCreated = 1017,
    StartTagNotWritten = 1018,
    EndTagNotWritten = 1019,
    TextNotWritten = 1020,
    UnknownModeAtOpen = 1021,
    MissingArgument = 1022,
    TypeNotSupported = 1023,
    DeclarationPartNotWritten = 1024,
    ColumnStartNotWritten = 1029,
    ColumnTextNotWritten = 1030,
    ColumnEndNotWritten = 1031,
    NullNotAllowed = 1032,
    UnknownMode = 1034,
    NoErrorPending = 1035,
};

} // namespace vantorel
