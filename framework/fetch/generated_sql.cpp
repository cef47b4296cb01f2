#include "framework/fetch/generated_sql.h"

#include "framework/execute/positioned.h"
#include "framework/fetch/changed_columns.h"
#include "framework/sqltext/clause_scanner.h"
#include "support/base/scope_exit.h"
#include "support/text/compare.h"
#include "support/text/quoting.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace vantorel {
namespace {

constexpr std::size_t longestTableName = 256;
constexpr std::u16string_view wordsBehindTable[] = {u"WHERE",     u"ORDER", u"FOR",   u"GROUP",
                                                    u"INTERSECT", u"MINUS", u"HAVING"};

enum class ChildStep { Prepare, Execute };

/// Reads up to the first FROM that is outside parentheses.
void skipSelectList(ZoScannerW& scanner) {
    int depth = 0;
    TokenType previous = TokenType::None;
    for (ZoTokenW token = nextSqlToken(scanner); token.type != TokenType::End; token = nextSqlToken(scanner)) {
        depth += (token.type == TokenType::LeftParen) - (token.type == TokenType::RightParen);
        if (depth == 0 && previous != TokenType::At && strEqualCi(token.view(), u"FROM")) {
            return;
        }
        previous = token.type;
    }
}

bool endsTableName(const ZoTokenW& token) {
    return token.type == TokenType::End || token.type == TokenType::Semicolon ||
           std::any_of(std::begin(wordsBehindTable), std::end(wordsBehindTable),
                       [&](std::u16string_view word) { return strEqualCi(token.view(), word); });
}

/// The table is what follows FROM without a gap, so an alias is left behind.
Status findTable(const BaseStatement& statement, std::u16string_view tooLongText, std::u16string& table) {
    if (!statement.prepared.saved) {
        return fail(Error::InvalidCursorState);
    }
    ZoScannerW scanner{ZoSubStringW(*statement.prepared.saved)};
    scanner.bracketNames = true;
    skipSelectList(scanner);
    ZoTokenW token = nextSqlToken(scanner);
    for (std::size_t end = token.position; token.position == end && !endsTableName(token);
         token = nextSqlToken(scanner)) {
        table += token.view();
        end = token.endPosition();
    }
    if (table.size() > longestTableName) {
        postError(Error::General).appendText(tooLongText);
        return Status::Failed;
    }
    return Status::Ok;
}

bool isPlainName(std::u16string_view name) {
    return std::all_of(name.begin(), name.end(), [](char16_t unit) {
        return unit > u'\x7F' || (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') ||
               (unit >= u'0' && unit <= u'9') || std::u16string_view(u"_$#@").find(unit) != notFound;
    });
}

/// Two workarounds rewrite back quotes while a text is prepared, also those inside a name.
bool survivesPreparation(const BaseConnection& connection, std::u16string_view name) {
    return name.find(u'`') == notFound || !(connection.has(Workaround::DoubleQuotesToBackQuotes) ||
                                            connection.has(Workaround2::BackQuotedIdentifiers));
}

/// Refuses a name that the server would read as SQL or as another name.
Status appendName(BaseConnection& connection, std::u16string& text, std::u16string_view name) {
    char16_t quote = u' ';
    RETURN_IF_FAILED(getNameQuote(connection, quote));
    const bool isQuoted = quote != u' ';
    if (isQuoted ? !survivesPreparation(connection, name) : !isPlainName(name)) {
        return fail(Error::SyntaxOrAccessViolation);
    }
    text += isQuoted ? quotedText(name, quote) : std::u16string(name);
    return Status::Ok;
}

/// The parameter reads straight from the application's buffer.
Status bindColumnAsParameter(BaseStatement& statement, const ChangedColumn& column, BaseStatement& child,
                             std::size_t number) {
    child.apd().ensureRecord(number);
    child.ipd().ensureRecord(number);
    BaseAXDRecord& binding = child.apd().record(number);
    RETURN_IF_FAILED(binding.copyFrom(statement.ard().record(column.number)));
    binding.setType(column.cType);
    binding.dataPtr = column.element.data;
    binding.octetLengthPtr = column.element.octetLength;
    binding.indicatorPtr = column.element.indicator;
    if (column.cType == SQL_C_NUMERIC && !binding.hasNumericLayout && column.hasValueInBuffer()) {
        // A parameter goes by the scale of its record, where the fetch has given each value a scale of its own.
        binding.scale = loadUnaligned<SQL_NUMERIC_STRUCT>(column.element.data).scale;
    }
    return child.ipd().record(number).copyFrom(statement.ird().record(column.number));
}

/// Appends the names of the columns that change, each followed by `suffix`, and binds their values to the child.
Status listColumns(BaseStatement& statement, std::size_t position, std::u16string_view suffix, BaseStatement& child,
                   std::u16string& text) {
    std::vector<ChangedColumn> columns;
    RETURN_IF_FAILED(findChangedColumns(statement, position, columns));
    std::size_t count = 0;
    for (const ChangedColumn& column : columns) {
        const BaseIRDRecord& record = statement.ird().record(column.number);
        if (record.isUnnamed()) {
            continue;
        }
        text += count == 0 ? u"" : u",";
        RETURN_IF_FAILED(appendName(statement.connection(), text,
                                    record.baseColumnName.empty() ? record.name : record.baseColumnName));
        text += suffix;
        RETURN_IF_FAILED(bindColumnAsParameter(statement, column, child, ++count));
    }
    return count != 0 ? Status::Ok : fail(Error::DerivedTableMismatch);
}

Status writeInsert(BaseStatement& statement, std::size_t position, BaseStatement& child, std::u16string& text) {
    std::u16string table;
    RETURN_IF_FAILED(findTable(statement, u" Table name too long for SqlAdd emulation", table));
    text = u" INSERT INTO " + table + u"(";
    RETURN_IF_FAILED(listColumns(statement, position, u"", child, text));
    text += u")values(?";
    for (std::size_t marker = 1; marker < child.apd().count(); ++marker) {
        text += u",?";
    }
    text += u")";
    return Status::Ok;
}

Status writeUpdateOrDelete(BaseStatement& statement, std::size_t position, BaseStatement& child, std::u16string& text) {
    std::u16string table;
    RETURN_IF_FAILED(findTable(statement, u" Table name too long for SqlOp emulation", table));
    if (statement.rowOperation.operation == SQL_DELETE) {
        text = u" DELETE FROM " + table;
    } else {
        text = u" UPDATE " + table + u" SET ";
        RETURN_IF_FAILED(listColumns(statement, position, u"=?", child, text));
    }
    statement.makeDefaultCursorName();
    text += u" WHERE CURRENT OF " + statement.cursorName;
    return Status::Ok;
}

/// Only the cursor of a FOR UPDATE query may be named in WHERE CURRENT OF.
Status prepareChild(BaseStatement& statement, BaseStatement& child, std::u16string_view text) {
    const ScopeExit restore([&statement, before = std::exchange(statement.prepared.hasForUpdate, true)] {
        statement.prepared.hasForUpdate = before;
    });
    return prepareText(child, text);
}

using WriteText = Status (*)(BaseStatement&, std::size_t, BaseStatement&, std::u16string&);

Status runChild(BaseStatement& statement, std::size_t position, WriteText writeText, ExecutionOutcome& outcome) {
    // The statement holds the child only between calls: what ends its result in the meantime must not end the child.
    InternalStatement child = std::move(statement.rowOperation.child);
    std::optional<ChildStep> step = statement.resume.pop<ChildStep>();
    statement.resume.resume();
    const SQLUSMALLINT afterParameter = child && !step ? child->execution.needDataParameter : SQLUSMALLINT{0};

    std::u16string text;
    if (!child) {
        child = statement.createInternalStatement();
        if (!child) {
            return Status::Failed;
        }
        RETURN_IF_FAILED(writeText(statement, position, *child, text));
        step = ChildStep::Prepare;
    }
    if (step == ChildStep::Prepare) {
        RETURN_IF_FAILED(prepareChild(statement, *child, text));
    }
    if (step != ChildStep::Prepare || !child->resume.isSuspended()) {
        step = ChildStep::Execute;
        RETURN_IF_FAILED(executeCore(*child, afterParameter, outcome));
    }

    if (child->resume.isSuspended()) {
        statement.resume.push(*step);
        statement.resume.suspend();
    } else if (outcome.needsData) {
        statement.rowOperation.pendingColumn = child->execution.needDataParameter;
    } else {
        if (statement.rowOperation.operation != SQL_ADD) {
            statement.execution.rowCount = child->execution.rowCount;
        }
        return Status::Ok;
    }
    statement.rowOperation.child = std::move(child);
    return Status::Ok;
}

} // namespace

Status emulateInsert(BaseStatement& statement, std::size_t position, ExecutionOutcome& outcome) {
    return runChild(statement, position, writeInsert, outcome);
}

Status emulateUpdateDelete(BaseStatement& statement, std::size_t position, ExecutionOutcome& outcome) {
    return runChild(statement, position, writeUpdateOrDelete, outcome);
}

} // namespace vantorel
