/*
 * Exercises the list of errors and warnings that belongs to the current thread. Free functions
 * post a record to that list, parameters streamed after the call fill its placeholders, and the
 * tests read back numbers, texts, states and counts. Running out of memory is kept as a separate
 * condition that appears as the first record. Where a post cannot be stored, the caller gets a
 * dummy that takes further calls without effect.
 */
#include "support/errors/catalog.h"
#include "support/os/messages.h"
#include "tests/error_fixture/error_fixture.h"

#include <cerrno>
#include <thread>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using ErrorList = ErrorTest;

constexpr MessageId someMessage(9001);

TEST_F(ErrorList, PostingFillsTheCatalogTextAndSetsTheState) {
    EXPECT_EQ(fail(OsMessage::CannotRename, std::string("a\u20ac"), u"b"), Status::Failed);
    // The parameter needs more than 32 bits, so it would come out changed if it were narrowed on
    // the way.
    warn(SqlState::Truncated, ErrorsMessage::SystemError, std::int64_t{-5'000'000'000});

    EXPECT_THAT(errors.numbers(), ElementsAre(OsMessage::CannotRename, ErrorsMessage::SystemError));
    EXPECT_THAT(errors.texts(),
                ElementsAre("The file 'a\u20ac' cannot be renamed to 'b'.", "Operating system error -5000000000. "));
    EXPECT_THAT(errors.states(), ElementsAre("HY000", "01004"));
    EXPECT_FALSE(errors.getFirstNode()->sqlStateId());
    // getFirstNode and getNextNode share a position in the list, so their order matters: this call
    // reaches the second record, and the next one finds the end.
    EXPECT_EQ(errors.getNextNode()->sqlStateId().number(), 4);
    EXPECT_EQ(errors.getNextNode(), nullptr);
    EXPECT_EQ(errors.getErrorsMix(), ErrorsMix::ErrorsAndWarnings);
}

TEST_F(ErrorList, TheNthParameterGoesToTheNthPlaceholderOfItsType) {
    addError(someMessage, u"Row %d1 of %d2") << 3 << 7u;
    // Positions count over all parameters. "abc" is the first and does not suit %d1, which stays
    // as it is; 7 is the second and fills %d2.
    addError(someMessage, u"Row %d1 of %d2") << "abc" << 7;
    // Inserted text is not searched again, otherwise this parameter would be replaced by itself
    // without end.
    addError(someMessage, u"%s1 and %s1") << "%s1";
    // An x introduces a position of two digits: "j" is the tenth parameter and UINT64_MAX the
    // eleventh. Parameters 2 to 9 have no placeholder and disappear.
    addError(someMessage, u"%s1 %sx10 %dx11") << "a" << 2 << 3 << 4 << 5 << 6 << 7 << 8 << 9 << "j" << UINT64_MAX;
    addError(someMessage, u"%s1: ") << "first";
    // The appended text counts its parameters from one again, so "second" fills its first
    // placeholder.
    appendTextToLastError(ErrorsMessage::FileExists) << "second";

    EXPECT_THAT(errors.texts(), ElementsAre("Row 3 of 7", "Row %d1 of 7", "%s1 and %s1", "a j 18446744073709551615",
                                            "first: The file 'second' already exists."));
}

TEST_F(ErrorList, MalformedUtf8IsReadAsLocaleTextWithoutFurtherRecords) {
    addError(someMessage, u"<%s1>") << "a\xff";
    addDatabaseError(someMessage, 208, "b\xff", ErrorType::Warning, zoCPType::Utf8);

    // What the stray byte turns into depends on the locale, so only the start of each text is
    // compared.
    EXPECT_THAT(errors.texts(), ElementsAre(::testing::StartsWith("<a"), ::testing::StartsWith("b")));
    EXPECT_EQ(ZoErrorKeeper::getLastNativeError(), 208);
    EXPECT_EQ(errors.warningCount(), 1u);
}

TEST_F(ErrorList, ExhaustedMemoryIsOneRecordThatComesFirst) {
    addError(someMessage, u"earlier");
    // SIZE_MAX elements of 8 bytes overflow the byte count, which has to end in a null result and
    // not in a small block.
    EXPECT_EQ(ramAllocBlock<std::uint64_t>(SIZE_MAX), nullptr);
    EXPECT_EQ(catchOutOfMemory(-1, []() -> int { throw std::bad_alloc(); }), -1);
    // Reserving this much throws std::length_error, not std::bad_alloc, and is treated as
    // exhausted memory as well.
    EXPECT_EQ(catchOutOfMemory([] { std::string().reserve(SIZE_MAX); }), Status::Failed);
    // The memory condition accepts no changes, and they must not fall through to the earlier
    // record either. The checks below find state and text of both untouched.
    lastError().setSqlState(SqlState::LinkFailure).setWarning().appendText("ignored");

    EXPECT_THAT(errors.numbers(), ElementsAre(MessageId(30190), someMessage));
    EXPECT_THAT(errors.states(), ElementsAre("HY001", "HY000"));
    EXPECT_THAT(errors.texts(), ElementsAre("Out Of Memory", "earlier"));
    EXPECT_EQ(errors.errorCount(), 2u);
    EXPECT_TRUE(errors.removeLastError()->isOutOfMemory());
    EXPECT_EQ(errors.removeLastError()->getErrorText(), "earlier");
    EXPECT_EQ(errors.removeLastError(), nullptr);
}

TEST_F(ErrorList, ARecordThatCannotBeMadeLeavesTheConditionAndADummy) {
    // Returning null from newError plays the part of a record that could not be allocated.
    struct StarvedList : ZoErrorList {
        ErrorPtr newError() override { return nullptr; }
    } starved;

    EXPECT_TRUE((starved.post({someMessage}, u"%s1") << "x").isDummy());
    EXPECT_TRUE(starved.outOfMemory());
    EXPECT_TRUE(errors.empty());
}

TEST_F(ErrorList, ChangingToWarningsIncludesTheMemoryCondition) {
    addError(someMessage, u"one");
    ramAddMemoryError();
    errors.changeErrorsToWarnings();

    // As a warning the condition becomes an ordinary record: its number changes from 30190 to 2,
    // and it stands last instead of first.
    EXPECT_THAT(errors.numbers(), ElementsAre(someMessage, MessageId(2)));
    EXPECT_THAT(errors.texts(), ElementsAre("one", "Out Of Memory"));
    EXPECT_TRUE(errors.isWarningOnly());
    // Only the last record turns back into an error, which leaves one of each kind.
    ZoErrorKeeper::setLastErrorType(ErrorType::Error);
    EXPECT_EQ(errors.errorCount(), 1u);
    EXPECT_EQ(errors.warningCount(), 1u);
}

TEST_F(ErrorList, AListThatKeepsTheFirstErrorDropsWhatFollowsIt) {
    ZoErrorList list(nullptr, ErrorRetention::KeepFirst);
    const ErrorListScope scope(list);
    EXPECT_FALSE(addWarning(someMessage).isDummy());
    EXPECT_FALSE(addError(someMessage).isDummy());
    // The list closes with its first error: the warning before it was kept, but an error or a
    // warning after it yields a dummy.
    EXPECT_TRUE(addError(someMessage).isDummy());
    EXPECT_TRUE(addWarning(someMessage).isDummy());
    EXPECT_EQ(list.size(), 2u);

    ramAddMemoryError();
    ramAddMemoryError();
    // The memory condition takes the place of both stored records, and posting it twice counts
    // once.
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(list.errorCount(), 1u);
}

TEST_F(ErrorList, ListsNestAndBelongToOneThread) {
    ZoErrorList inner;
    ZoErrorKeeper::setErrorList(inner);
    {
        // The list that is already current is entered a second time. Leaving this scope must bring
        // back inner, not the fixture's list.
        const ErrorListScope again(inner);
        addError(someMessage);
    }
    // A new thread starts without a list, so its error ends in a dummy and its memory error
    // reaches neither list of the main thread.
    std::thread([] {
        EXPECT_TRUE(addError(someMessage).isDummy());
        ramAddMemoryError();
        EXPECT_EQ(ZoErrorKeeper::getLastError(), nullptr);
    }).join();
    EXPECT_EQ(ZoErrorKeeper::giveUpErrorList(), &inner);

    EXPECT_EQ(inner.errorCount(), 1u);
    EXPECT_EQ(ZoErrorKeeper::currentList(), &errors);
    EXPECT_THAT(errors.numbers(), IsEmpty());
}

TEST_F(ErrorList, AMarkTakesBackOnlyWhatCameAfterIt) {
    addError(someMessage, u"before");
    const ErrorMark mark;
    addWarning(someMessage);
    addError(someMessage);
    ramAddMemoryError();
    EXPECT_EQ(mark.since().size(), 2u);
    mark.removeSince();

    // The condition survives although it arose after the mark: marks cover ordinary records, which
    // is also why since() counted two and not three.
    EXPECT_THAT(errors.texts(), ElementsAre("Out Of Memory", "before"));
    EXPECT_EQ(errors.warningCount(), 0u);
    errors.clear();
    // Clearing leaves the mark beyond the end of the list, and it then covers nothing.
    EXPECT_THAT(mark.since(), IsEmpty());
}

TEST_F(ErrorList, RecordsAreRearrangedCopiedAndMoved) {
    for (const char* text : {"a", "b", "c"}) {
        addError(someMessage, text).setSqlState(u"42S02");
    }
    // Posted as a, b, c, the records now stand as c, a, b. Only b lies after position 1 and
    // becomes a warning, while the mark "!" is added from position 1 on, giving c, a!, b!.
    errors.moveLastErrorToPos(0);
    errors.setWarningAfterPos(1);
    errors.appendTextStartingAtPos("!", 1);
    EXPECT_TRUE(appendTextToErrorAtPos(someMessage, 5).isDummy());

    ZoErrorList other;
    other.copyErrorsFromList(errors);
    other.addMemoryError();
    // Moving appends the copies and takes the memory condition along, so other ends up empty. The
    // condition does not show in the joined text, and the two warnings are b! and its copy.
    errors.moveErrorsFromList(other);

    ZoString all;
    ASSERT_EQ(errors.concatErrors(all, ','), Status::Ok);
    EXPECT_EQ(all.view(), "c,a!,b!,c,a!,b!");
    EXPECT_EQ(errors.states().back(), "42S02");
    EXPECT_EQ(errors.warningCount(), 2u);
    EXPECT_TRUE(errors.outOfMemory());
    EXPECT_TRUE(other.empty());
}

TEST_F(ErrorList, SortsByRankThenRowAndOtherwiseKeepsTheOrder) {
    const std::pair<const char16_t*, int> posted[] = {{u"01000", -1}, {u"42000", 3}, {u"IM002", -1}, {u"HY000", 2},
                                                      {u"23000", 2},  {u"01S01", 9}, {u"22003", -1}, {u"08S01", 9}};
    for (const auto& [state, row] : posted) {
        addError(someMessage).setSqlState(state).setRowNumber(row);
    }
    for (const ErrorPtr& first : errors.records()) {
        for (const ErrorPtr& second : errors.records()) {
            // Sorting needs an order that reverses when the operands are swapped. The loops also
            // compare each record with itself, where only zero satisfies this.
            EXPECT_EQ(first->compare(*second), -second->compare(*first));
        }
    }
    errors.realResort();
    // Row numbers count only within a rank, so 08S01 and 01S01 lead despite row 9. The next four
    // follow rows -1, 2, 2 and 3, and HY000 stays ahead of 23000 because it was posted first.
    EXPECT_THAT(errors.states(), ElementsAre("08S01", "01S01", "22003", "HY000", "23000", "42000", "IM002", "01000"));
}

TEST_F(ErrorList, SystemErrorsAreDescribedByTheGivenNumber) {
    const struct {
        int errorNumber;
        const char16_t* path;
        int message;
        const char* text;
    } cases[] = {
        {ENOENT, u"/\u20ac", 1509, "The file '/\u20ac' does not exist."},
        {EMFILE, u"/x", 30045, "The process has too many open files."},
        {EIO, u"", 30041, "Operating system error 5. "},
        {EINVAL, u"", 30041, "Operating system error 22. Invalid argument"},
        {EIO, u"/\u20ac%s%n", 30041, "Operating system error 5. Input/output error: '/\u20ac%s%n'"},
    };
    // EIO without a path leaves the description out, while EINVAL keeps it. In the last case %s
    // and %n belong to the path and must come through as plain text.
    for (const auto& each : cases) {
        errors.clear();
        // A different errno is set first, so the test fails if the function reads it instead of
        // its argument.
        errno = ECHILD;
        EXPECT_EQ(bosMapError(each.errorNumber, each.path), Status::Failed);
        EXPECT_THAT(errors.numbers(), ElementsAre(MessageId(each.message)));
        EXPECT_THAT(errors.texts(), ElementsAre(each.text));
    }
}

TEST_F(ErrorList, AParameterStringIgnoresParametersAfterAFailure) {
    ZoParamString text;
    ASSERT_EQ(text.initialize("%s1 %s2 %d3"), Status::Ok);
    ASSERT_EQ(text.setQuotedParam("o'k", '\''), Status::Ok);
    text << "b" << 3;
    // Quoting doubles the quote inside the text: o'k becomes 'o''k'.
    EXPECT_EQ(text.view(), "'o''k' b 3");

    char fixed[] = "%s1 %d2";
    text.initializeWithBuffer(fixed, sizeof fixed - 1);
    text.restartParameters();
    // Twelve characters cannot go into a buffer of seven. The failure stays set, and the 2 that
    // follows is ignored, so the index remains at 1.
    text << "does not fit" << 2;
    EXPECT_TRUE(text.paramFailed());
    EXPECT_EQ(text.paramIndex(), 1);
}

} // namespace
} // namespace vantorel::test
