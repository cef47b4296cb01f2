#pragma once

#include "framework/diag/out_string.h"
#include "framework/statement/statement.h"
#include "tds/readers/records.h"
#include "tds/types/engine_state.h"
#include "tests/tds/harness/scripted_engine.h"
#include "tests/tds/harness/scripted_statement.h"

#include <array>
#include <string>
#include <vector>

namespace vantorel::test {

/// A SQL Server connection without a server: its line is a scripted transport.
class ReaderConnection : public ScriptedConnection {
public:
    using ScriptedConnection::ScriptedConnection;

    std::unique_ptr<BaseStatement> createStatement() override;
    std::unique_ptr<ZoDataSource> createLobSource() override;
    std::unique_ptr<ZoDataConverter> createDataConverter() override;
};

// Hexadecimal pieces of a reply.

/// A packet of a reply; the last one has the status 01.
inline std::string tdsPacket(const std::string& data, bool last = true) {
    return tdsPacket(last ? "01" : "00", data);
}

/// A column description: user type, flags, then the TYPE_INFO and what follows it.
std::string columnOf(std::string_view typeInfo, std::u16string_view name = u"c", std::uint16_t flags = 0x0001);
/// A collation of Latin1_General_CI_AS on sort id 52, and one of a locale id without a sort id.
inline const std::string latinCollation = "0904D00034";
std::string localeCollation(std::uint32_t localeId);

/// An application's buffer and its length.
struct Output {
    explicit Output(SQLLEN room = 64) : capacity(room) {}

    BaseOutString out() { return {buffer.data(), capacity, &length}; }
    std::string text() const { return std::string(reinterpret_cast<const char*>(buffer.data())); }
    std::string hex(std::size_t count) const { return hexFromBytes(ByteView(buffer).first(count)); }
    template <typename Value>
    Value as() const {
        return loadUnaligned<Value>(buffer.data());
    }

    std::array<std::byte, 256> buffer{};
    SQLLEN capacity;
    SQLLEN length = 12345;
};

/// A statement whose reply comes from a script. A reply begins with its first token byte, which `reply` consumes.
class ReaderTest : public ErrorTest, public ScriptedSession<ReaderConnection> {
protected:
    ReaderTest();

    /// Scripts a reply of one packet, behind a COLMETADATA token byte, and begins it.
    void reply(const std::string& data);
    /// The same in packets cut at these byte offsets of the data.
    void replyCut(const std::string& data, const std::vector<std::size_t>& cuts);
    /// Reads so many column descriptions from the reply into the statement's result.
    Status describe(std::uint16_t count, bool compute = false);

    SswpIRDRecord& column(std::size_t number = 1) { return statement.rows().record(number); }
    DataReader& readerOf(std::size_t number = 1) { return *column(number).value.reader; }
    /// Reads the next value of the column and delivers it.
    Status fetch(SQLSMALLINT cType, Output& output, std::size_t number = 1);

    std::vector<std::string> states() const { return errors.states(); }
};

} // namespace vantorel::test
