#pragma once

// The connection of the in-memory driver. Its own options:
//
//   HostName (HOST), PortNumber (PORT)   name a server; the host defaults to "local"
//   LogonID (UID), Password (PWD)        the password "wrong" is refused
//   Switches                             switches of memory_statement.cpp, as in "arrayMode 2 streamsAllColumns 1"
//
// Its servers are files in the directory that MEMORY_SERVERS names: while "<host>.down" exists the host refuses
// connections and its sessions find their link lost, and "events" receives a line for each thing that a server sees.
// A function escape becomes FN<number> and any other KIND<number>, with its argument behind; but CONCAT becomes
// (a)||(b), and a LIKE escape is kept.

#include "framework/connection/connection.h"
#include "tests/framework/memory_driver/memory_statement.h"

namespace vantorel::test {

class MemoryConnection : public BaseConnection {
public:
    explicit MemoryConnection(BaseEnv& environment);

    std::unique_ptr<BaseStatement> createStatement() override;
    Status readConnectOptionsW(ZoValueParserW* parser) override;
    Status completeConnectInfoW(const PromptRequest& prompt, ZoValueParserW& parser) override;
    Status connectSession() override;
    Status disconnectSession() override;
    Status beginTransaction() override;
    Status endTransaction(TransactionEnd end) override;
    Status getDriverInfoValue(SQLUSMALLINT type, InfoValue& value) override;
    Status translateEscapeClauseW(ZoReplaceStringW& text, std::size_t argumentLength, EscapeKind kind,
                                  ScalarFunction function) override;
    std::span<const std::u16string_view> getHostKeyword() const override;
    std::span<const std::u16string_view> getHostKeywordShort() const override;
    std::span<const std::u16string_view> getDefaultHost() const override;
    /// With INSERT statements, as a driver without a bulk protocol of its own loads.
    Status loadTableFromFile(const BulkLoadRequest& request) override;

    /// Fails with a link failure while the server is down.
    Status checkServer();
    /// Appends "<host> <event>" to the events.
    void report(std::u16string_view event) const;

    MemorySession memorySession;

private:
    bool isServerDown() const;

    std::u16string host_;
    bool hasSession_ = false;
};

} // namespace vantorel::test
