/*
 * Posts errors and warnings to a list through free functions and reads them back through the ODBC
 * diagnostic calls. A scope object makes the fixture's list the one that receives the posts, and a
 * replaceable owner supplies the catalog texts, server name and settings that shape the output.
 * Message prefixes are put together on reading, so a change to the owner also alters records
 * posted earlier. The list depends on the course of a call: beginCall starts it, and endCall puts
 * the records in order.
 */
#include "framework/diag/errors.h"

#include "tests/error_fixture/error_fixture.h"

#include <array>
#include <map>

namespace vantorel::test {
namespace {

using testing::ElementsAre;

constexpr std::string_view prefix = "[KELVOR Tamsel Vantorel][ODBC Wire driver]";

// Cuts each unit down to one char, which is right only for ASCII text.
std::string narrow(std::u16string_view text) {
    return {text.begin(), text.end()};
}

// Stands in for a connection. Its public members can be changed in the middle of a test to see how
// the same record then reads.
class Owner final : public DiagnosticOwner {
public:
    CatalogText getResourceStringW(MessageId resource) const override {
        CatalogText text{};
        // at() throws for a number missing from the map, and copy() stops at the buffer's size
        // without adding a terminator; the length tells the end.
        text.length = resources.at(resource.number()).copy(text.buffer.data(), text.buffer.size());
        return text;
    }
    std::u16string_view dbmsName() const override { return dbms; }
    std::u16string_view getDsnText() const override { return u"sales"; }
    bool isOdbc2() const override { return false; }
    bool hidesMessageTruncation() const override { return hidesTruncation; }

    std::map<std::int32_t, std::u16string> resources{{20101, u"Server"}, {20112, u"Wire"}, {1300, u"No table %s1."}};
    std::u16string dbms;
    bool hidesTruncation = false;
};

struct Record {
    SQLRETURN result;
    std::string state;
    SQLINTEGER native;
    std::string text;
    SQLSMALLINT length;
};

class Diagnostics : public ErrorTest {
protected:
    // Capacity is in characters, as SQLGetDiagRec has it, whereas textField passes and receives
    // bytes.
    Record read(SQLSMALLINT number, SQLSMALLINT capacity = 500, bool odbc2 = false) const {
        std::array<char16_t, SQL_SQLSTATE_SIZE + 1> state{};
        std::vector<char16_t> text(capacity, u'#');
        Record record{};
        record.result = list.getDiagRecW(number, asSqlWide(state.data()), &record.native, asSqlWide(text.data()),
                                         capacity, &record.length, odbc2);
        record.state = narrow(state.data());
        // After a failure or SQL_NO_DATA the buffer may still be all filler with no terminator, so
        // it is read only on success.
        record.text = isSqlSuccess(record.result) ? narrow(text.data()) : "";
        return record;
    }

    std::string textField(SQLSMALLINT number, SQLSMALLINT field) const {
        std::array<char16_t, 100> text{};
        SQLSMALLINT bytes = 0;
        EXPECT_EQ(list.getDiagFieldW(number, field, text.data(), sizeof text, &bytes), SQL_SUCCESS);
        return narrow({text.data(), bytes / sizeof(char16_t)});
    }

    template <typename Number>
    Number numberField(SQLSMALLINT number, SQLSMALLINT field) const {
        // An odd starting value, so that a call which reports success but writes nothing is
        // noticed.
        Number value = 77;
        EXPECT_EQ(list.getDiagFieldW(number, field, &value, 0, nullptr), SQL_SUCCESS);
        return value;
    }

    // Order matters: the list points to the owner and the scope refers to the list, so members are
    // destroyed in the reverse order, the scope first.
    Owner owner;
    BaseErrorList list{&owner};
    ErrorListScope scope{list};
};

TEST_F(Diagnostics, EveryConditionHasAStateAndAText) {
    int conditions = 0;
    for (std::uint16_t number = 1; number < 149; ++number) {
        const std::u16string_view state = sqlStateOf(Error{number});
        // Numbers without a five-character state, and those with only the general HY000, are
        // passed over.
        if (state.size() == SQL_SQLSTATE_SIZE && state != u"HY000") {
            ++conditions;
            EXPECT_THAT(narrow(winGetString(standardTextOf(Error{number})).view()), testing::EndsWith(".")) << number;
        }
    }
    // Keeps the loop from passing because it found nothing to check.
    EXPECT_GT(conditions, 70);

    EXPECT_EQ(fail(Error::NotImplemented), Status::Failed);
    const Record record = read(1);
    EXPECT_EQ(record.state, "HYC00");
    EXPECT_EQ(record.native, 0);
    EXPECT_EQ(record.text, std::string(prefix) + "The driver does not support this optional feature.");
    // Record 0 is the header, which this call can't read, so it is an error; a number past the
    // last record is merely the end.
    EXPECT_EQ(read(0).result, SQL_ERROR);
    EXPECT_EQ(read(2).result, SQL_NO_DATA);
}

TEST_F(Diagnostics, OnlyAServersOwnErrorNamesTheServer) {
    // Of the four records only this one, a server error with its native number, gets the server's
    // name in brackets. The next two fill the %s1 of a catalog text, and the last is marked
    // complete and gets no prefix at all.
    postErrorText(Error::TableNotFound, 208, u"gone");
    postResourceError(MessageId(1300)) << "t";
    ignoreOutcome(fail(Error::General, MessageId(1300), u"u"));
    postErrorText(Error::General, 1, u"as it stands").setCompleteText();

    EXPECT_EQ(read(1).text, std::string(prefix) + "[Server]gone");
    // The record is already posted, yet it shows the new name in place of the catalog's "Server".
    owner.dbms = u"Real";
    EXPECT_EQ(read(1).text, std::string(prefix) + "[Real]gone");
    EXPECT_EQ(read(2).text, std::string(prefix) + "No table t.");
    EXPECT_EQ(read(2).native, 1300);
    EXPECT_EQ(read(3).text, std::string(prefix) + "No table u.");
    EXPECT_EQ(read(4).text, "as it stands");

    // A catalog text that is nothing but its own number counts as missing, and the driver's name
    // falls back to "Server".
    owner.resources[20112] = u"20112";
    EXPECT_EQ(read(2).text, "[KELVOR Tamsel Vantorel][ODBC Server driver]No table t.");
    EXPECT_EQ(textField(1, SQL_DIAG_CONNECTION_NAME), "Vantorel ODBC Server driver");
    // Before a connection owns the list, the library's own catalog names the driver.
    list.setOwner(nullptr);
    // The bracketed server name came from the owner and is gone with it, while the posted text
    // stays.
    EXPECT_EQ(read(1).text, "[KELVOR Tamsel Vantorel][ODBC SQL Server driver]gone");
}

TEST_F(Diagnostics, ShortBufferIsCutTerminatedAndToldTheWholeLength) {
    postErrorText(Error::General, 0, u"12345678");
    // The prefix has 42 characters, so the whole message has 50.
    const auto whole = static_cast<SQLSMALLINT>(prefix.size() + 8);

    // Ten places hold nine characters and the terminator. With 50 the last digit is still lost,
    // and only 51 fit everything.
    Record record = read(1, 10);
    EXPECT_EQ(record.result, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(record.text, "[KELVOR T");
    EXPECT_EQ(record.length, whole);
    EXPECT_EQ(read(1, whole).text, std::string(prefix) + "1234567");
    EXPECT_EQ(read(1, whole + 1).result, SQL_SUCCESS);

    SQLSMALLINT length = 0;
    // Without buffers the call just tells the length.
    EXPECT_EQ(list.getDiagRecW(1, nullptr, nullptr, nullptr, 100, &length, true), SQL_SUCCESS);
    EXPECT_EQ(length, whole);

    // The owner can turn the truncation warning into plain success. The text is cut all the same,
    // and the length still shows it.
    owner.hidesTruncation = true;
    record = read(1, 10);
    EXPECT_EQ(record.result, SQL_SUCCESS);
    EXPECT_EQ(record.length, whole);
}

TEST_F(Diagnostics, EndOfACallPutsTheLinkFailureFirstAndRowsInOrder) {
    // The list keeps the address and reads the row when an error is posted, so changing this
    // variable moves later records to another row. It counts from 0: 4 is reported as row 5.
    std::size_t row = 4;
    warn(Error::DataTruncated);
    list.setRowNumberSource(&row);
    postError(Error::NumericOutOfRange);
    row = 1;
    postError(Error::InvalidCharacterValue);
    postError(Error::LinkFailure);
    list.endCall();
    postError(Error::General);

    // The link failure was posted last and comes first, then row 2 before row 5, and the warning
    // posted before there was a row source comes last.
    EXPECT_THAT((std::array{read(1).state, read(2).state, read(3).state, read(4).state}),
                ElementsAre("08S01", "22018", "22003", "01004"));
    EXPECT_EQ(numberField<SQLLEN>(3, SQL_DIAG_ROW_NUMBER), 5);
    // Posted after endCall, when the row source no longer applies, although row still exists.
    EXPECT_EQ(numberField<SQLLEN>(5, SQL_DIAG_ROW_NUMBER), SQL_NO_ROW_NUMBER);
}

TEST_F(Diagnostics, ExhaustedMemoryIsTheFirstRecord) {
    warn(Error::DataTruncated);
    EXPECT_EQ(list.withInfoForWarnings(SQL_SUCCESS), SQL_SUCCESS_WITH_INFO);
    ramAddMemoryError();

    // The memory error now stands first, so the list is no longer one of mere warnings and the
    // return code passes through unchanged.
    EXPECT_EQ(list.withInfoForWarnings(SQL_SUCCESS), SQL_SUCCESS);
    EXPECT_EQ(numberField<SQLINTEGER>(0, SQL_DIAG_NUMBER), 2);
    EXPECT_EQ(read(1).state, "HY001");
    EXPECT_EQ(read(1).native, 30190);
    EXPECT_EQ(read(2).state, "01004");
}

TEST_F(Diagnostics, Odbc2ApplicationSeesItsOwnStates) {
    struct Case {
        std::u16string_view odbc3;
        SQLUSMALLINT function;
        std::string odbc2;
    };
    // A function of 0 marks states that map the same way for any call. Only 07009 depends on the
    // function: S1093 for binding a parameter, S1002 for reading a column, and unchanged for
    // execution.
    const Case cases[] = {
        {u"01S07", 0, "01004"},
        {u"42000", 0, "37000"},
        {u"42S02", 0, "S0002"},
        {u"07005", 0, "24000"},
        {u"22018", 0, "22005"},
        {u"HY024", 0, "S1009"},
        {u"HYC00", 0, "S1C00"},
        {u"08S01", 0, "08S01"},
        {u"07009", SQL_API_SQLBINDPARAMETER, "S1093"},
        {u"07009", SQL_API_SQLGETDATA, "S1002"},
        {u"07009", SQL_API_SQLEXECUTE, "07009"},
    };
    for (const Case& test : cases) {
        // Also clears the list. Otherwise record 1 would remain the one from the first case.
        list.beginCall(test.function);
        postError(Error::General).setSqlState(test.odbc3);
        EXPECT_EQ(read(1, 100, true).state, test.odbc2);

        std::string eightBit = narrow(test.odbc3);
        // Rewrites the five characters in place, with no terminator involved.
        list.mapStateToOdbc2(std::span<char, SQL_SQLSTATE_SIZE>(eightBit));
        EXPECT_EQ(eightBit, test.odbc2);
    }
}

TEST_F(Diagnostics, Odbc2StateIsRewrittenBeforeItIsCutOrDropped) {
    postError(Error::NotImplemented);
    std::vector<char16_t> state(3);
    SQLSMALLINT length = 0;

    // Six bytes hold two characters and the terminator. HYC00 becomes S1C00 first and is then cut
    // to "S1"; cutting first would leave "HY", which can't be mapped any more. The length is that
    // of the whole state, five characters of two bytes.
    EXPECT_EQ(list.getDiagFieldW(1, SQL_DIAG_SQLSTATE, state.data(), 6, &length, true), SQL_SUCCESS);
    EXPECT_EQ(narrow(state.data()), "S1");
    EXPECT_EQ(length, 10);
    // With no buffer there is nowhere to rewrite the state, and the call must still succeed.
    EXPECT_EQ(list.getDiagFieldW(1, SQL_DIAG_SQLSTATE, nullptr, 12, &length, true), SQL_SUCCESS);
}

TEST_F(Diagnostics, HeaderAndRecordFields) {
    list.setRowCount(-1);
    list.setDynamicFunction(StatementType::Delete, SqlObjectKind::Other, true, false);
    warn(Error::SetConnectAttrFailed);

    // Minus one also checks the width: a write of four bytes into a 64-bit SQLLEN would not give
    // -1.
    EXPECT_EQ(numberField<SQLLEN>(0, SQL_DIAG_ROW_COUNT), -1);
    EXPECT_EQ(numberField<SQLINTEGER>(0, SQL_DIAG_DYNAMIC_FUNCTION_CODE), 38);
    EXPECT_EQ(textField(0, SQL_DIAG_DYNAMIC_FUNCTION), "DYNAMIC DELETE CURSOR");
    // A statement kind without a name of its own gives an empty text and not the previous one.
    list.setDynamicFunction(StatementType::Create, SqlObjectKind::Synonym, false, false);
    EXPECT_EQ(textField(0, SQL_DIAG_DYNAMIC_FUNCTION), "");
    EXPECT_EQ(textField(1, SQL_DIAG_CLASS_ORIGIN), "ODBC 3.0");
    EXPECT_EQ(textField(1, SQL_DIAG_SERVER_NAME), "sales");
    // The return code is answered by the driver manager, so the driver refuses the field.
    EXPECT_EQ(list.getDiagFieldW(0, SQL_DIAG_RETURNCODE, nullptr, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(list.getDiagFieldW(-1, SQL_DIAG_NATIVE, nullptr, 0, nullptr), SQL_NO_DATA);
}

} // namespace
} // namespace vantorel::test
