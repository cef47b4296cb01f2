#pragma once

#include "drda/statement/descriptor.h"

#include <cstdint>

namespace vantorel {

class DrdaRequest;
struct DrdaObjectHeader;

/// Connection options that change how descriptions are read.
struct DrdaDescribeOptions {
    /// Floating-point precision in bits.
    bool reportBinaryPrecision = false;
    /// A timestamp with time zone is described as a plain timestamp.
    bool timestampWithZoneAsTimestamp = false;
};

/// Where a description goes and what the request is doing when it arrives.
struct DrdaSqldaTarget {
    DrdaDescriptorArray& descriptors;
    /// The SDAs of the statement that the descriptions belong to.
    DrdaUserTypes& userTypes;
    /// The description is of parameters (an input SQLDA), not of result columns.
    bool input = false;
    /// The statement is a procedure call.
    bool call = false;
    /// Describing again after a parameter type error.
    bool redescribing = false;
    /// The statement sends its parameters in batch elements; the first parameter of the current one, from 1.
    bool batch = false;
    std::uint32_t firstBatchParameter = 1;
    /// The statement whose bound parameters are converted again when their description changed; none for none.
    DrdaParameterBinder* binder = nullptr;
    DrdaDescribeOptions options;
    /// The correlation id of the request's input describe; descriptions in its reply keep CCSID 65535.
    std::int32_t inputDescribeCorrelationId = -1;
};

/// Reads one SQLDARD at the request's reply position into the target's descriptors, one per SQLDAGRP: the ones
/// already in the array are described again (a bound parameter keeps its object), further ones are appended. With
/// `withSqlca` the object opens with an SQLCARD, whose error is reported after every group was read: the reader then
/// fails. A group with an array extent is refused with message 1209.
[[nodiscard]] Status drdaReadSqldard(DrdaRequest& request, const DrdaSqldaTarget& target, bool withSqlca);

/// Reads the column list of an FD:OCA group (after its local identifier), across the continuation triplets that
/// follow every 84 columns.
class DrdaColumnListReader {
public:
    virtual Status readColumnList(DrdaRequest& request) = 0;

protected:
    ~DrdaColumnListReader() = default;
};

/// Walks the triplets of a QRYDSC or FDODSC up to the object's end. With `build` the column list describes the
/// target's descriptors (`drdaReadFdocaColumns`); without it `columns` reads it, and without those the list is skipped.
/// User-defined SDAs go into the target's SDA list. An unknown triplet type is message 8294.
[[nodiscard]] Status drdaReadFdocaDescriptor(DrdaRequest& request, const DrdaObjectHeader& object,
                                             const DrdaSqldaTarget& target, bool build, DrdaColumnListReader* columns);

/// The column list into the target's descriptors, one type and its length for each: empty slots get new descriptors.
[[nodiscard]] Status drdaReadFdocaColumns(DrdaRequest& request, const DrdaSqldaTarget& target);

} // namespace vantorel
