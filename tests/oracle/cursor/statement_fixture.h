#pragma once

#include "oracle/cursor/statement.h"
#include "tests/harness/sandbox.h"
#include "tests/oracle/logon/logon_fixture.h"

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vantorel::test {

/// One define's buffers for a number of rows.
struct DefinedColumn {
    std::vector<std::byte> buffer;
    std::vector<std::int16_t> indicators;
    std::vector<std::uint16_t> lengths;
    TTCDefine* entry = nullptr;
    std::size_t stride = 0;

    std::byte* element(std::size_t row) { return buffer.data() + row * stride; }
    std::string text(std::size_t row) { return {reinterpret_cast<const char*>(element(row)), lengths[row]}; }
    template <typename Value>
    Value value(std::size_t row) {
        Value result{};
        std::memcpy(&result, element(row), sizeof result);
        return result;
    }
};

/// A logged-on session of the stand-in whose statements answer from a table of answers by statement text.
class StatementTest : public LogonTest {
protected:
    static constexpr std::array<bool, 4> allSwitches{true, true, true, true};

    /// Starts the stand-in with the answers file and any further settings.
    void startWithAnswers(OracleServerSettings settings = {});
    /// The answers, as the JSON object that maps each statement text to its answer.
    void answer(std::string_view json) const { writeFile(answersFile(), json); }
    std::string answersFile() const { return directory.file("answers.json"); }

    /// Attaches and logs on a session with these cache limits and optimization switches.
    TTCStatus openSession(std::uint16_t cursorCache = 4, std::uint16_t describeCache = 0,
                          std::array<bool, 4> switches = allSwitches);

    /// A statement of the session with its buffers attached and its text set.
    std::unique_ptr<TTCStmt> statement(std::u16string_view text);

    /// Defines column `number` of `type` with elements of `length` bytes for `rows` rows.
    DefinedColumn& define(TTCStmt& statement, std::uint32_t number, OracleType type, std::uint32_t length,
                          std::size_t rows = 4);

    TemporaryDirectory directory;
    /// Long enough for the stand-in to move megabytes on a loaded machine; the time-out tests set their own.
    TTCTimeouts timeouts{60, 60};
    std::vector<std::unique_ptr<DefinedColumn>> columns;
    std::vector<std::unique_ptr<TTCLob>> lobs;
    std::u16string hostText;
    std::u16string portText;
};

} // namespace vantorel::test
