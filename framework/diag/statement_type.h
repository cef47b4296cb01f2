#pragma once

namespace vantorel {

/// What the first word of a statement says.
enum class StatementType {
    Unclassified,
    Alter,
    Create,
    Delete,
    Drop,
    Grant,
    Insert,
    Revoke,
    Select,
    Update,
    XQuery,
    Other,
    Empty
};

/// What its second word says.
enum class SqlObjectKind { Unclassified, Table, Index, View, Synonym, Other, None };

} // namespace vantorel
