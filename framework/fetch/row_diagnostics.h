#pragma once

// How the diagnostics of a call on many rows tell which row and column they belong to.

#include "framework/diag/errors.h"

#include <cstddef>

namespace vantorel {

/// While it lives, each new record takes its row from a place in the rowset.
class [[nodiscard]] DiagnosticRow {
public:
    DiagnosticRow(BaseErrorList& errors, const std::size_t& rowsetIndex)
        : errors_(errors), previous_(errors.rowNumberSource()) {
        errors.setRowNumberSource(&rowsetIndex);
    }
    DiagnosticRow(const DiagnosticRow&) = delete;
    DiagnosticRow& operator=(const DiagnosticRow&) = delete;
    ~DiagnosticRow() { errors_.setRowNumberSource(previous_); }

private:
    BaseErrorList& errors_;
    const std::size_t* previous_;
};

/// While it lives, each new record takes `number` as its column.
class [[nodiscard]] DiagnosticColumn {
public:
    explicit DiagnosticColumn(BaseErrorList& errors, std::size_t column = 0)
        : number(column), errors_(errors), previous_(errors.columnNumberSource()) {
        errors.setColumnNumberSource(&number);
    }
    DiagnosticColumn(const DiagnosticColumn&) = delete;
    DiagnosticColumn& operator=(const DiagnosticColumn&) = delete;
    ~DiagnosticColumn() { errors_.setColumnNumberSource(previous_); }

    std::size_t number;

private:
    BaseErrorList& errors_;
    const std::size_t* previous_;
};

/// Makes warnings of the records from this position on.
inline void makeWarningsFrom(ZoErrorList& errors, std::size_t position) {
    for (; position < errors.size(); ++position) {
        errors.records()[position]->setWarning();
    }
}

/// Puts 01S01 in front of the records of a row that failed, which begin at this position.
inline void announceRowError(ZoErrorList& errors, std::size_t position) {
    const std::size_t before = errors.size();
    warn(Error::ErrorInRow);
    if (errors.size() > before) {
        errors.moveLastErrorToPos(position);
    }
}

} // namespace vantorel
