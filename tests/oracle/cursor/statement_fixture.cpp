/*
 * Connects a test to the played server and hands it statements and column buffers. The answers
 * file must exist before the server starts, as its path goes in with the settings; openSession
 * then logs on, and statement and define build on that session. The fixture owns the defined
 * columns and LOB objects, so the references and pointers given out last as long as the test.
 */
#include "tests/oracle/cursor/statement_fixture.h"

namespace vantorel::test {

namespace {

constexpr MemoryBufferKey credentialKey = {std::byte{0x24}, std::byte{0x68}, std::byte{0xAC}, std::byte{0xE0},
                                           std::byte{0x13}, std::byte{0x57}, std::byte{0x9B}, std::byte{0xDF}};

} // namespace

void StatementTest::startWithAnswers(OracleServerSettings settings) {
    answer("{}");
    settings.emplace("answers", answersFile());
    startServer(settings);
}

TTCStatus StatementTest::openSession(std::uint16_t cursorCache, std::uint16_t describeCache,
                                     std::array<bool, 4> switches) {
    // A server that the test started with its own settings is kept, and so is the one of an
    // earlier openSession.
    if (!server) {
        startWithAnswers();
    }
    hostText.assign(server->host().begin(), server->host().end());
    const std::string port = std::to_string(server->port());
    portText.assign(port.begin(), port.end());
    data.connect.converter = &converter;
    data.connect.host = hostText;
    data.connect.port = portText;
    data.connect.serviceName = u"ORCL";
    // A limit that the test set beforehand stays; zero is replaced by 60.
    if (data.connect.socketTimeoutSeconds == 0) {
        data.connect.socketTimeoutSeconds = 60;
    }
    data.wireProtocolMode = 2;
    data.credentialKey = credentialKey;
    if (failed(data.userName.set(u"scott", credentialKey)) || failed(data.password.set(u"tiger", credentialKey))) {
        return TTCStatus::OutOfMemory;
    }
    session = std::make_unique<TTCServer>(&handler, cursorCache, describeCache, switches);
    RETURN_IF_FAILED(session->serverAttach(data));
    return session->beginSession(LogonKind::User);
}

std::unique_ptr<TTCStmt> StatementTest::statement(std::u16string_view text) {
    auto made = std::make_unique<TTCStmt>(*session, &timeouts);
    // Empty text is skipped, which leaves a statement for a REF CURSOR to fill. A failure gives
    // null, so callers test the pointer first.
    if (failed(made->attachBuffers()) || (!text.empty() && failed(made->setSqlText(text, false)))) {
        return nullptr;
    }
    return made;
}

DefinedColumn& StatementTest::define(TTCStmt& statement, std::uint32_t number, OracleType type, std::uint32_t length,
                                     std::size_t rows) {
    auto column = std::make_unique<DefinedColumn>();
    // Markers: an indicator still 7 after a call shows that the engine left that row alone.
    column->indicators.assign(rows, 7);
    column->lengths.assign(rows, 0xEEEE);
    // Sized by the stride that the engine takes once the entry exists; room for the largest first.
    column->buffer.assign(rows * (std::max<std::size_t>(length, 64) + 8), std::byte{0xA5});
    TTCLob* lob = nullptr;
    if (isLobType(type)) {
        lobs.push_back(std::make_unique<TTCLob>(&statement));
        lob = lobs.back().get();
    }
    const TTCStatus status =
        statement.defineColumn(column->entry, number, column->buffer.data(), length, type, 0, 1,
                               column->indicators.data(), column->lengths.data(), lob, nullptr, {});
    EXPECT_EQ(status, TTCStatus::Ok);
    if (column->entry != nullptr) {
        // Such elements hold a pointer and not the value, so longsToSinks must be set before the
        // define.
        const bool pointer = isCursorType(type) || (isLongType(type) && statement.longsToSinks);
        column->stride = column->entry->elementStride(pointer);
    }
    columns.push_back(std::move(column));
    return *columns.back();
}

} // namespace vantorel::test
