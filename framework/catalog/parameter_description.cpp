// SQLDescribeParam, and the description of a called procedure's parameters from the catalog.

#include "framework/catalog/messages.h"
#include "framework/catalog/procedure_call.h"
#include "framework/catalog/procedures.h"
#include "framework/execute/execute_core.h"
#include "support/text/characters.h"

#include <algorithm>
#include <array>
#include <limits>

namespace vantorel {
namespace {

// Short name for the cell positions of a SQLProcedureColumns row. The rows read below come from
// ProcedureColumnsWorker, so the positions fit them.
constexpr const TypeColumns& at = procedureColumnsColumn;

/// The catalog's rows for one procedure.
struct Signature {
    // Stays null when no row has position 0. Like the parameters, it points into the vector given
    // to splitSignatures(), which has to outlive the signature unchanged.
    const CatalogRow* returnValue = nullptr;
    std::vector<const CatalogRow*> parameters;
};

// A negative column size becomes 0, since the cast to the unsigned SQLULEN would turn -1 into a
// huge number.
ParameterDescription descriptionOf(const BaseIPDRecord& record) {
    return {record.type, static_cast<SQLULEN>(std::max<SQLLEN>(record.columnSize(), 0)), record.scale, record.nullable};
}

// Only the answer "N" means no. A question that fails counts as no too, and its error is kept
// apart from the statement's.
bool hasCatalogs(BaseConnection& connection) {
    const PrivateErrorList ignored;
    InfoValue answer;
    return succeeded(connection.getInfoValue(SQL_CATALOG_NAME, answer)) && answer.text != u"N";
}

// Depending on the driver, the name comes from the connection's own answer to SQL_DATABASE_NAME or
// from the driver's connection attribute.
Status getCurrentCatalog(BaseConnection& connection, std::u16string& name) {
    if (connection.driver.keepsCurrentCatalog) {
        InfoValue database;
        RETURN_IF_FAILED(connection.getInfoValue(SQL_DATABASE_NAME, database));
        name = std::move(database.text);
        return Status::Ok;
    }
    constexpr std::size_t longestName = 128;
    std::array<char16_t, longestName + 1> text{};
    RETURN_IF_FAILED(connection.getDriverConnectAttr(SQL_ATTR_CURRENT_CATALOG, {text.data(), sizeof text, nullptr}));
    // Ends the text even if the driver filled the whole buffer, because the assignment below reads
    // up to the first zero.
    text.back() = 0;
    name = text.data();
    return Status::Ok;
}

/// Supplies the catalog and the schema that the call leaves out.
Status qualifyName(BaseStatement& statement, ProcedureCallText& call) {
    std::u16string current;
    // An empty answer leaves the catalog absent rather than empty, and readProcedureColumns() then
    // passes it on as a null argument. The schema below is treated alike, with the user's name
    // standing in for it.
    if (!call.catalog && hasCatalogs(statement.connection())) {
        RETURN_IF_FAILED(getCurrentCatalog(statement.connection(), current));
        call.catalog = !current.empty() ? std::optional(current) : std::nullopt;
    }
    if (!call.schema) {
        RETURN_IF_FAILED(statement.getCurrentUserName(current));
        call.schema = !current.empty() ? std::optional(current) : std::nullopt;
    }
    return Status::Ok;
}

/// Brings the name into the case in which the catalog has it.
Status foldName(BaseConnection& connection, ProcedureCallText& call) {
    // Runs after qualifyName(), so the parts supplied there are folded as well. With SQL_IC_UPPER
    // for plain names and SQL_IC_SENSITIVE for quoted ones, orders becomes ORDERS while "Orders"
    // keeps its letters.
    std::uint16_t plainCase = 0;
    std::uint16_t quotedCase = 0;
    RETURN_IF_FAILED(connection.getInfoSmallInt(SQL_IDENTIFIER_CASE, plainCase));
    RETURN_IF_FAILED(connection.getInfoSmallInt(SQL_QUOTED_IDENTIFIER_CASE, quotedCase));
    const auto fold = [&](std::u16string& part) {
        // The parser leaves the quotes on, so the first character tells which of the two cases
        // applies.
        const bool isQuoted = part.starts_with(u'"');
        if ((isQuoted ? quotedCase : plainCase) == SQL_IC_UPPER) {
            strUpper(std::span(part));
        } else if (!isQuoted && plainCase == SQL_IC_LOWER) {
            strLower(std::span(part));
        }
    };
    for (CatalogArgument* part : {&call.catalog, &call.schema}) {
        if (*part) {
            fold(**part);
        }
    }
    fold(call.procedure);
    return Status::Ok;
}

// Runs SQLProcedureColumns on an internal statement and hands back its rows. An empty result is
// reported as a procedure that was not found.
Status readProcedureColumns(BaseStatement& statement, const ProcedureCallText& call, std::vector<CatalogRow>& rows) {
    const InternalStatement query = statement.createInternalStatement();
    if (!query) {
        return Status::Failed;
    }
    // The names below are escaped as search patterns, which would be wrong for identifier
    // arguments. NameRules copies this option in its constructor, so it has to be set before the
    // worker is built.
    query->options.metadataId = false;
    // A row limit would cut the parameter list short; 0 stands for no limit.
    query->options.maxRows = 0;
    ProcedureColumnsWorker worker(*query);
    // Sorting would mix the rows of procedures that share a name, and splitSignatures() could no
    // longer find where one ends.
    worker.keepDriverOrder();
    RETURN_IF_FAILED(worker.start());

    const auto argument = [](const std::u16string& text) { return BaseInStringW(ZoSubStringW(text)); };
    // An underscore in a name would otherwise match any character: MY_PROC would also find
    // MYXPROC. The catalog is no pattern argument and goes in as it is.
    const std::u16string schema = worker.names().patternFor(call.schema.value_or(u""));
    const std::u16string procedure = worker.names().patternFor(call.procedure);
    RETURN_IF_FAILED(worker.prepare(call.catalog ? argument(*call.catalog) : BaseInStringW(),
                                    call.schema ? argument(schema) : BaseInStringW(), argument(procedure), {}));
    RETURN_IF_FAILED(runToEnd(*query, [&] { return worker.run(); }));
    rows = std::move(worker.info().rows);
    return !rows.empty() ? Status::Ok : fail(Error::General, CatalogMessage::ProcedureNotFound);
}

/// Tells the procedures of one name apart: another begins where the positions stop rising.
std::vector<Signature> splitSignatures(std::vector<CatalogRow>& rows) {
    // Result columns are no parameters, and their positions would look like the start of another
    // procedure. They have to go before positions are compared.
    std::erase_if(rows, [](const CatalogRow& row) { return row.number(procedureColumnType) == SQL_RESULT_COL; });

    // A single procedure's rows may come in any order.
    constexpr CatalogSortKey byPosition[] = {{at.ordinalPosition}};
    std::vector<CatalogRow> sorted = rows;
    sortCatalogResult(sorted, byPosition);
    const auto samePosition = [&](const CatalogRow& first, const CatalogRow& second) {
        return compareCatalogRows(first, second, byPosition) == 0;
    };
    // With no position twice, the rows are taken for one procedure and the sorted copy replaces
    // them: 2, 0, 1 becomes 0, 1, 2. Positions 0, 1, 2, 0, 1 contain repeats, so the driver's
    // order stays and the loop below splits them at the second 0.
    if (std::adjacent_find(sorted.begin(), sorted.end(), samePosition) == sorted.end()) {
        rows = std::move(sorted);
    }

    // There is at least one signature even when no rows are left, which chooseSignature() relies
    // on. Pointers into the rows are taken from here on, so the vector must not change any more.
    std::vector<Signature> signatures(1);
    std::optional<std::int64_t> previous;
    for (const CatalogRow& row : rows) {
        const std::int64_t position = row.number(at.ordinalPosition);
        // An equal position also starts another procedure: two rows at position 1 are two
        // procedures with one parameter each.
        if (previous && position <= *previous) {
            signatures.emplace_back();
        }
        previous = position;
        // ProcedureColumnsWorker gives the return value position 0.
        if (position == 0) {
            signatures.back().returnValue = &row;
        } else {
            signatures.back().parameters.push_back(&row);
        }
    }
    return signatures;
}

/// The one with as many parameters as the call has arguments, or else the last, whose other parameters may have
/// defaults.
Status chooseSignature(std::span<const Signature> signatures, const ProcedureCallText& call, const Signature*& chosen) {
    const std::size_t arguments = call.argumentMarkers.size();
    const auto fits = [arguments](const Signature& signature) { return signature.parameters.size() == arguments; };
    // Two procedures with the same number of parameters can't be told apart by the call, as
    // argument types aren't compared.
    if (std::count_if(signatures.begin(), signatures.end(), fits) > 1) {
        return fail(Error::General, CatalogMessage::AmbiguousProcedure, call.procedure);
    }
    // The search stops before the last signature, so its end is a valid element and serves as the
    // fallback. With signatures of 2 and 3 parameters, 2 arguments choose the first and 1 argument
    // the second; 4 arguments also lead to the second and fail below.
    chosen = &*std::find_if(signatures.begin(), signatures.end() - 1, fits);
    const std::size_t parameters = chosen->parameters.size();
    return arguments <= parameters ? Status::Ok
                                   : fail(Error::General, CatalogMessage::TooManyArguments, arguments, parameters);
}

// Fills a record from one catalog row. The limit is applied before the cast to SQLSMALLINT: a
// column size of 100000 gives precision 32767, where a bare cast would give -31072.
void describeFromRow(BaseIPDRecord& record, const CatalogRow& row) {
    constexpr std::int64_t largestPrecision = std::numeric_limits<SQLSMALLINT>::max();
    record.setType(row.smallNumber(at.dataType));
    record.length = static_cast<SQLLEN>(row.number(at.bufferLength));
    record.setPrecision(static_cast<SQLSMALLINT>(std::min(row.number(at.columnSize), largestPrecision)));
    record.setScale(row.smallNumber(at.decimalDigits));
    record.nullable = row.smallNumber(at.nullable);
}

void describeStatusCode(BaseIPDRecord& record) {
    record.setType(SQL_INTEGER);
    record.length = sizeof(SQLINTEGER);
    // digits10 is 9 for a 32-bit integer, the digits that always fit. The largest value,
    // 2147483647, has 10.
    record.setPrecision(std::numeric_limits<SQLINTEGER>::digits10 + 1);
    record.setScale(0);
    record.nullable = SQL_NULLABLE;
}

/// The described parameters get a record for the return value, if the call takes it, and one for each parameter.
Status storeSignature(BaseStatement& statement, const ProcedureCallText& call, const Signature& signature) {
    const bool returnsStatus = statement.prepared.hasReturnValue;
    // A marker in front of CALL needs something to receive: a status code or a return value from
    // the catalog.
    if (call.hasReturnMarker && !returnsStatus && signature.returnValue == nullptr) {
        return fail(Error::SyntaxOrAccessViolation);
    }
    // For {? = call p(?, 5)} and two parameters, the shift is 1 and the count 3. Record 1 is the
    // return value, record 2 belongs to marker 2, and record 3 has no marker.
    const std::size_t shift = call.hasReturnMarker || returnsStatus ? 1 : 0;
    const std::size_t count = signature.parameters.size() + shift;
    BaseIPD& described = statement.describedParameters();
    // Going down to 0 first drops the old records, so nothing of an earlier description stays in
    // the new ones.
    described.setDescCount(0);
    described.setDescCount(count);
    statement.apd().ensureRecord(count);
    statement.ipd().ensureRecord(count);

    // The status code goes before a return value from the catalog, whose row is then not used.
    if (returnsStatus) {
        describeStatusCode(described.record(1));
    } else if (call.hasReturnMarker) {
        describeFromRow(described.record(1), *signature.returnValue);
    }
    if (call.hasReturnMarker) {
        described.record(1).isMarker = true;
    }
    for (std::size_t index = 0; index < signature.parameters.size(); ++index) {
        BaseIPDRecord& record = described.record(shift + index + 1);
        describeFromRow(record, *signature.parameters[index]);
        // A literal argument and a parameter that the call leaves out both get 0, and so count as
        // no marker.
        record.boundParameter = index < call.argumentMarkers.size() ? call.argumentMarkers[index] : 0;
        record.isMarker = record.boundParameter != 0;
    }
    return Status::Ok;
}

// The steps build on each other: missing name parts are supplied before folding, and the folded
// name is looked up. The rows stay in this scope until storeSignature() has read them through the
// signature's pointers.
Status describeCallFromCatalog(BaseStatement& statement) {
    ProcedureCallText call;
    RETURN_IF_FAILED(parseProcedureCall(statement.prepared.saved.value_or(u""), call));
    RETURN_IF_FAILED(qualifyName(statement, call));
    RETURN_IF_FAILED(foldName(statement.connection(), call));
    std::vector<CatalogRow> rows;
    RETURN_IF_FAILED(readProcedureColumns(statement, call, rows));
    const std::vector<Signature> signatures = splitSignatures(rows);
    const Signature* signature = nullptr;
    RETURN_IF_FAILED(chooseSignature(signatures, call, signature));
    return storeSignature(statement, call, *signature);
}

Status describeParameter(BaseStatement& statement, SQLUSMALLINT number, ParameterDescription& description) {
    const PreparedText& prepared = statement.prepared;
    // A resumed call skips the checks and the catalog path and goes straight on to
    // describeParameters().
    if (!statement.resume.isSuspended()) {
        if (!statement.isPreparedOrExecuted()) {
            return fail(Error::FunctionSequence);
        }
        // Numbers start at 1, and a return value adds one: with three parameters and a return
        // value, 1 to 4 are accepted.
        if (number == 0 || number > statement.getParamCount() + (prepared.hasReturnValue ? 1 : 0)) {
            return fail(Error::InvalidDescriptorIndex);
        }
        if (prepared.describesFromCatalog && prepared.callKind != CallEscapeKind::None) {
            return statement.describeProcedureParam(number, &description);
        }
    }
    RETURN_IF_FAILED(statement.describeParameters(number, description));
    // A suspended call has no complete description yet, so the flag is set only once the call has
    // finished. A flag already set stays set.
    statement.execution.parametersDescribed |= !statement.resume.isSuspended();
    return Status::Ok;
}

} // namespace

// The flag lets the catalog be read once for several parameters, and it stays unset after a
// failure so that the next call tries again. Without a place for the description, only the records
// are filled.
Status BaseStatement::describeProcedureParam(SQLUSMALLINT number, ParameterDescription* description) {
    if (!execution.parametersDescribed) {
        RETURN_IF_FAILED(describeCallFromCatalog(*this));
        execution.parametersDescribed = true;
    }
    if (description == nullptr) {
        return Status::Ok;
    }
    // Marker numbers and record places differ as soon as a literal comes first: in p(5, ?) marker
    // 1 belongs to record 2. A marker inside a larger argument, as in p(? + 1), has no record of
    // its own and ends in the error below.
    for (std::size_t place = 1; place <= describedParameters_->count(); ++place) {
        const BaseIPDRecord& record = describedParameters_->record(place);
        if (record.isMarker && record.boundParameter == number) {
            *description = descriptionOf(record);
            return Status::Ok;
        }
    }
    return fail(Error::SyntaxOrAccessViolation);
}

// Answers from the records already there. A number beyond them is reported as a function that
// isn't implemented.
Status BaseStatement::describeParameters(SQLUSMALLINT number, ParameterDescription& description) {
    // The records and the application's numbers both count a return value as the first.
    if (number > describedParameters_->count()) {
        return fail(Error::NotImplemented);
    }
    description = descriptionOf(describedParameters_->record(number));
    return Status::Ok;
}

// The driver is asked only when its table marks SQL_USER_NAME as a question for it. Unless that
// yields text, the name comes from the connection.
Status BaseStatement::getCurrentUserName(std::u16string& name) {
    const InfoEntry* const entry = connection().driver.infoTable.lookup(SQL_USER_NAME);
    InfoValue fromDriver;
    if (entry != nullptr && entry->kind == InfoKind::AskDriver) {
        RETURN_IF_FAILED(connection().getDriverInfoValue(SQL_USER_NAME, fromDriver));
    }
    if (fromDriver.kind == InfoKind::Text) {
        name = std::move(fromDriver.text);
        return Status::Ok;
    }
    ZoMemoryBuffer stored;
    RETURN_IF_FAILED(connection().getUserName(stored));
    name = stored.text();
    return Status::Ok;
}

SQLRETURN BaseStatement::sqlDescribeParam(SQLUSMALLINT number, SQLSMALLINT* type, SQLULEN* size,
                                          SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable) {
    return runApi(SQL_API_SQLDESCRIBEPARAM, [&] {
        ParameterDescription description;
        RETURN_IF_FAILED(describeParameter(*this, number, description));
        // While the call is suspended the description isn't filled yet, so the application's
        // variables stay untouched.
        if (!resume.isSuspended()) {
            storeIfWanted(type, description.type);
            storeIfWanted(size, description.size);
            storeIfWanted(decimalDigits, description.decimalDigits);
            storeIfWanted(nullable, description.nullable);
        }
        return Status::Ok;
    });
}

} // namespace vantorel
