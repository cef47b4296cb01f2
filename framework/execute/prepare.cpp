/*
 * Turns the application's SQL text into a statement that the driver has prepared. `prepareText`
 * holds a text of its own and passes it through `prepareCore` to `Preparation`, which analyses it,
 * resolves a positioned clause, prepares it and records the result in `statement.prepared`. Work
 * that is suspended leaves its text and its progress in `statement.resume`, and the repeated call
 * takes them up again. The smaller functions at the end also serve the positioned statements.
 */
#include "framework/execute/prepare.h"

#include "framework/execute/execute_core.h"
#include "framework/execute/positioned.h"
#include "support/text/search.h"

#include <algorithm>
#include <limits>

namespace vantorel {
namespace {

constexpr char16_t backQuote = u'`';

/// Keeps the analysis true to the shorter text.
Status removeBackQuotes(BaseSqlStringW& text) {
    std::vector<std::size_t> removed;
    std::u16string kept;
    for (std::size_t position = 0; position < text.length(); ++position) {
        if (text[position] == backQuote) {
            removed.push_back(position);
        } else {
            kept += text[position];
        }
    }
    // Moves a position back by the number of quotes removed before it. In "`a`.`b`" the b is at 5
    // with three quotes before it, so it moves to 2. A position of 0, which stands for a missing
    // clause, stays 0.
    const auto follow = [&removed](std::size_t& position) {
        position -=
            static_cast<std::size_t>(std::lower_bound(removed.begin(), removed.end(), position) - removed.begin());
    };
    const auto followSpan = [&follow](std::size_t& offset, std::size_t& length) {
        // The end has to be computed before `follow` moves the offset.
        std::size_t end = offset + length;
        follow(offset);
        follow(end);
        length = end - offset;
    };
    SqlAnalysis& analysis = text.analysis;
    for (TextSpan* span : {&analysis.verbView, &analysis.objectView, &analysis.cursorNameView}) {
        followSpan(span->offset, span->length);
    }
    followSpan(analysis.currentOfPos, analysis.currentOfLength);
    follow(analysis.forUpdatePos);
    std::for_each(analysis.markerPositions.begin(), analysis.markerPositions.end(), follow);
    return text.initialize(ZoSubStringW(kept));
}

/// Takes a text from the application's form to a statement that the driver has prepared.
class Preparation {
public:
    // The object lives for one call and holds references only. What has to outlast a suspension is
    // in `Progress`.
    Preparation(BaseStatement& statement, BaseSqlStringW& text)
        : statement_(statement), connection_(statement.connection()), prepared_(statement.prepared), text_(text) {}

    Status run() {
        // Saved progress means that the text has been analysed. Doing it again would translate
        // text that is already translated, and forget the cursor and the keys.
        if (const std::optional<Progress> progress = statement_.resume.pop<Progress>()) {
            progress_ = *progress;
        } else {
            RETURN_IF_FAILED(analyse());
        }
        if (progress_.step == Step::Positioned) {
            RETURN_IF_FAILED(resolveCursor());
        }
        // Not an alternative to the test above, since `resolveCursor` moves the step on and the
        // driver's turn follows in the same call.
        if (progress_.step == Step::Driver) {
            RETURN_IF_FAILED(prepareOnServer());
        }
        if (statement_.resume.isSuspended()) {
            statement_.resume.push(progress_);
            return Status::Ok;
        }
        return finish();
    }

private:
    // The points at which a repeated call can go on. The analysis comes before both and is not
    // repeated.
    enum class Step { Positioned, Driver };

    struct Progress {
        Step step = Step::Positioned;
        /// The text has a FOR UPDATE that is not the application's.
        bool appendedForUpdate = false;
    };

    Status analyse() {
        forgetEarlierText();
        if (connection_.has(Workaround::DoubleQuotesToBackQuotes)) {
            std::replace(text_.data(), text_.data() + text_.length(), u'"', backQuote);
        }
        EscapeOutcome escapes;
        if (!statement_.options.noScan) {
            RETURN_IF_FAILED(connection_.translateEscapes(text_, EscapePurpose::Prepare, escapes));
        }
        prepared_.callKind = escapes.callKind;
        prepared_.hasReturnValue = escapes.returnMarkerDropped;
        // With scanning of escapes switched off nobody has looked for markers yet, so the scan has
        // to. The same holds when the marker of a return value was dropped and others may remain.
        RETURN_IF_FAILED(
            scanClauses(escapes.markerCount != 0 || statement_.options.noScan || prepared_.hasReturnValue));
        RETURN_IF_FAILED(connection_.beginTransactionIfNeeded());
        RETURN_IF_FAILED(adjustForUpdate());
        // The quotes go last, because the scan still needs them to tell names from other text.
        return connection_.has(Workaround2::BackQuotedIdentifiers) ? removeBackQuotes(text_) : Status::Ok;
    }

    void forgetEarlierText() {
        // Taken before the text is changed, and kept if there is one already, so a later
        // preparation does not overwrite it.
        if (!prepared_.saved) {
            prepared_.saved = text_.str();
        }
        prepared_.needsReprepare = false;
        prepared_.keepsText = false;
        // Drops the cursor reference and the keys of an earlier positioned statement, which would
        // otherwise still be sent.
        statement_.added = {};
        if (!statement_.execution.describingParameters) {
            statement_.describedParameters().setDescCount(0);
            statement_.execution.parametersDescribed = false;
        }
    }

    Status scanClauses(bool mayHaveMarkers) {
        const StatementType type = text_.getStatementType();
        const bool hasClauses =
            type == StatementType::Select || type == StatementType::Update || type == StatementType::Delete;
        std::size_t markerCount = 0;
        std::size_t addedColumns = 0;
        if (hasClauses || mayHaveMarkers) {
            text_.analysis.quoteChars = connection_.driver.quoteChars;
            text_.analysis.bracketNames = connection_.driver.bracketNames;
            text_.analysis.alternativeQuotes = connection_.driver.alternativeQuotes;
            RETURN_IF_FAILED(text_.scanClauses(
                {.markers = mayHaveMarkers, .currentOf = hasClauses, .rewriteOrderBy = wantsOrderByRewrite(type)},
                &addedColumns));
            // The dropped return marker is counted again, as the application binds it. A call with
            // a return value and one argument leaves one marker in the text and gives 2 here.
            markerCount = text_.analysis.markerPositions.size() + (prepared_.hasReturnValue ? 1 : 0);
        }
        // Parameter numbers have 16 bits, so more than 65535 markers would be cut by the
        // conversion below.
        if (markerCount > std::numeric_limits<SQLUSMALLINT>::max()) {
            return fail(Error::CountFieldIncorrect);
        }
        statement_.result.hiddenColumnCount = static_cast<SQLUSMALLINT>(addedColumns);
        prepared_.markerCount = static_cast<SQLUSMALLINT>(markerCount);
        prepared_.type = type;
        prepared_.objectKind = text_.analysis.objectKind;
        prepared_.clauses = text_.analysis.clauses;
        // A position of 0 means that there is no such clause, as none can stand at the very
        // beginning.
        prepared_.hasCurrentOf = text_.analysis.currentOfPos != 0;
        return Status::Ok;
    }

    bool wantsOrderByRewrite(StatementType type) const {
        if (!connection_.has(Workaround::RewriteOrderBy) || type != StatementType::Select ||
            statement_.servesCatalogResult()) {
            return false;
        }
        const std::size_t star = strFind(text_.view(), u'*');
        // A star in the select list rules the rewriting out. `SELECT * FROM t` is left alone,
        // while in `SELECT a FROM t WHERE b * 2 > 4` the star comes after FROM and does no harm.
        return star == notFound || star > strFindCi(text_.view(), u"FROM");
    }

    Status adjustForUpdate() {
        const bool isUsable = connection_.driver.supportsForUpdate && canLockForUpdate(connection_);
        // Recorded before the clause may be cut off, since `preparePositioned` asks whether the
        // cursor was declared for update even if the server never sees it.
        prepared_.hasForUpdate = text_.analysis.forUpdatePos != 0;
        if (!isUsable) {
            text_.truncateAtForUpdate();
        } else if (!prepared_.hasForUpdate && wantsForUpdate()) {
            // The note in the progress allows `prepareOnServer` to take the clause away again,
            // even after a suspension.
            prepared_.hasForUpdate = progress_.appendedForUpdate = true;
            return text_.appendForUpdate();
        }
        return Status::Ok;
    }

    // Grouped and combined results are left out, as their rows are not single rows of a table that
    // could be locked.
    bool wantsForUpdate() const {
        const SqlClauses& clauses = prepared_.clauses;
        return connection_.has(Workaround::AppendForUpdate) && prepared_.type == StatementType::Select &&
               statement_.options.concurrency != SQL_CONCUR_READ_ONLY &&
               !(clauses.hasGroupBy || clauses.hasUnion || clauses.hasIntersect || clauses.hasHaving);
    }

    Status resolveCursor() {
        if (prepared_.hasCurrentOf) {
            RETURN_IF_FAILED(preparePositioned(statement_, text_));
        }
        // The step stays at `Positioned`, so the repeated call comes back here.
        if (statement_.resume.isSuspended()) {
            return Status::Ok;
        }
        progress_.step = Step::Driver;
        // The copy is the one whose comparisons are exchanged for each row, apart from the text
        // that goes to the driver.
        return statement_.added.keys ? copyText(text_, statement_.added.keyedText) : Status::Ok;
    }

    Status prepareOnServer() {
        // Which of the keys are null, and so the final text, is known only at execution.
        if (statement_.added.keys && !connection_.driver.preparesEmulatedPositioned) {
            return Status::Ok;
        }
        const ErrorMark mark;
        const Status status = prepareThroughDriver(statement_, text_);
        // A failure may be due to the added FOR UPDATE, so the text is tried once more without it.
        // The exchange clears the note, which leaves no third attempt. Without an added clause the
        // failure stands.
        if (succeeded(status) || !std::exchange(progress_.appendedForUpdate, false)) {
            return status;
        }
        // The application did not write that clause, so its errors are removed. The statement then
        // has to be reset before the driver can take the second text.
        mark.removeSince();
        statement_.resume.abandon();
        RETURN_IF_FAILED(statement_.resetStatement(StatementEnd::Reuse));
        text_.truncateAtForUpdate();
        return prepareThroughDriver(statement_, text_);
    }

    Status finish() {
        if (statement_.result.described) {
            statement_.setFixedColumnSizes();
        }
        const bool parametersNeedText = !connection_.driver.needsNoAnalysedText && prepared_.markerCount != 0;
        // An emulated statement needs the copy in any case, because `preparePositionedKeys`
        // prepares from `prepared.analysed`.
        if (parametersNeedText || prepared_.keepsText || statement_.added.emulatesPositioned) {
            RETURN_IF_FAILED(copyText(text_, prepared_.analysed));
        }
        statement_.setState(StatementState::Prepared);
        // Makes the first execution of an emulated statement prepare its final text, also when the
        // driver has not been asked here.
        prepared_.isFresh = true;
        if (statement_.options.useBookmarks != SQL_UB_OFF) {
            describeBookmark(statement_.ird().record(0));
        }
        return Status::Ok;
    }

    static void describeBookmark(BaseIRDRecord& bookmark) {
        bookmark.setType(SQL_INTEGER);
        bookmark.octetLength = bookmark.precision = sizeof(SQLINTEGER);
        bookmark.scale = 0;
        bookmark.searchable = SQL_PRED_NONE;
        bookmark.usableAsKey = false;
    }

    BaseStatement& statement_;
    BaseConnection& connection_;
    PreparedText& prepared_;
    BaseSqlStringW& text_;
    Progress progress_;
};

// Owns the text between the calls of a suspended preparation, so that the changes already made to
// it are kept.
struct SuspendedText {
    std::unique_ptr<BaseSqlStringW> text;
};

} // namespace

bool canLockForUpdate(const BaseConnection& connection) {
    // In autocommit mode a lock would end with its own statement, so a server that ties FOR UPDATE
    // to a transaction needs manual commit.
    return !connection.attributes.autocommit || !connection.driver.forUpdateNeedsTransaction;
}

Status prepareThroughDriver(BaseStatement& statement, BaseSqlStringW& text) {
    return statement.connection().driver.worksInUtf16 ? statement.prepareStatement(text)
                                                      : statement.rewriteSqlNarrow(text);
}

Status copyText(const BaseSqlStringW& text, std::unique_ptr<BaseSqlStringW>& copy) {
    // An existing copy is filled again rather than replaced, so references to it stay valid.
    if (!copy) {
        copy = std::make_unique<BaseSqlStringW>();
    }
    return copy->copyFrom(text);
}

Status BaseStatement::prepareCore(BaseSqlStringW& text) {
    // A resumed text has been through this translation already.
    if (!resume.isSuspended()) {
        RETURN_IF_FAILED(connection().preTranslateSql(text));
    }
    // Running out of memory is handled like any other failure: the suspended work is dropped and
    // the statement reset. The outcome of the reset is ignored, since the call fails either way.
    if (failed(catchOutOfMemory([&] { return Preparation(*this, text).run(); }))) {
        resume.abandon();
        ignoreOutcome(resetForReuse());
        return Status::Failed;
    }
    return Status::Ok;
}

// On a repeated call the argument `text` is not used, as the suspended text, perhaps rewritten by
// now, takes its place.
Status prepareText(BaseStatement& statement, std::u16string_view text) {
    std::optional<SuspendedText> work = statement.resume.pop<SuspendedText>();
    if (!work) {
        work.emplace(std::make_unique<BaseSqlStringW>());
        RETURN_IF_FAILED(work->text->assign(text));
    }
    if (statement.origin == StatementOrigin::None) {
        statement.origin = StatementOrigin::ExecutedDirectly;
    }
    RETURN_IF_FAILED(statement.prepareCore(*work->text));
    if (statement.resume.isSuspended()) {
        // Pushed after `Preparation` has pushed its progress, and popped before it on the next
        // call.
        statement.resume.push(std::move(*work));
    }
    return Status::Ok;
}

} // namespace vantorel
