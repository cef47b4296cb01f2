#pragma once

#include "drda/connection/options.h"
#include "drda/session/communication.h"
#include "drda/session/socket.h"
#include "drda/wire/read_buffer.h"
#include "drda/wire/write_buffer.h"
#include "framework/connection/connection.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

/// The connection attributes of this driver, beside those of ODBC.
enum class NrqAttribute : SQLINTEGER {
    ConnectionDead = SQL_ATTR_CONNECTION_DEAD,
};

/// What the end of a unit of work does to a statement of the connection: its cursors that were not opened with hold,
/// or all of them, are closed on the server, and with `WithHold` its prepared form may be lost.
class NrqUnitOfWorkListener {
public:
    /// Nothing goes to the server. `reprepare` is none when the prepared forms are left as they are.
    virtual void onUnitOfWorkEnded(bool closeAllCursors, std::optional<bool> reprepare) = 0;

protected:
    ~NrqUnitOfWorkListener() = default;
};

/// The values that the connect dialog gives back, in their order; an empty one keeps what is stored.
enum class NrqPromptValue : std::uint8_t { Host, Port, UserName, Password, Location, Collection, Database };
inline constexpr std::size_t nrqPromptValueCount = 7;

/// One session with an NRQ server. It owns the socket, the reply reader, the request writer and the DRDA session over
/// them, reads the NRQ options, logs on, prepares the session for the application and answers what the server can do.
///
/// It is used under the framework's connection lock, and takes none of its own.
class NrqConnection : public BaseConnection, public DrdaSessionOwner {
public:
    /// A path longer than this is not sent.
    static constexpr std::size_t largestFunctionPath = 2047;

    explicit NrqConnection(BaseEnv& environment);
    ~NrqConnection() override;

    // The framework's hooks.

    /// Made where the statement's class is known.
    std::unique_ptr<BaseStatement> createStatement() override;
    Status readConnectOptionsW(ZoValueParserW* parser) override;
    Status connectSession() override;
    Status disconnectSession() override;
    Status completeConnectInfoW(const PromptRequest& prompt, ZoValueParserW& parser) override;
    /// Takes the dialog's texts, in the application's code page, in the order of `NrqPromptValue`. A location names
    /// the database (and brings its collection), a database given after it names it instead; both left empty leave
    /// the connection without a database name.
    Status applyPromptValues(std::span<const std::string_view> values) override;
    /// There is no dialog whose values would be applied.
    Status connectWithAttributesW(ZoValueParserW& /*parser*/) override { return Status::Ok; }
    Status connectWithAttributes(ZoValueParser& /*parser*/) override { return Status::Ok; }
    Status endTransaction(TransactionEnd end) override;
    Status translateEscapeClauseW(ZoReplaceStringW& text, std::size_t argumentLength, EscapeKind kind,
                                  ScalarFunction function) override;
    Status getDriverInfoValue(SQLUSMALLINT type, InfoValue& value) override;
    bool isFunctionSupported(SQLUSMALLINT function) const override;
    Status getDriverConnectAttr(SQLINTEGER attribute, const BaseOutString& out) override;
    Status setDriverConnectAttr(SQLINTEGER attribute, const AttributeValue& value) override;
    std::span<const std::u16string_view> getHostKeyword() const override { return nrqHostKeywords(); }
    std::span<const std::u16string_view> getHostKeywordShort() const override { return nrqHostKeywordsShort(); }
    std::span<const std::u16string_view> getDefaultHost() const override { return nrqDefaultHost(); }
    std::int32_t getDefaultSendBufferSize() const override { return defaultSocketBufferSize; }
    std::int32_t getDefaultReceiveBufferSize() const override { return defaultSocketBufferSize; }
    Status resetSession() override;
    Status beforeReset() override { return Status::Ok; }
    void abortSocket() override { socket.close(); }

    // The engine's view.

    BaseConnection* baseConnection() override { return this; }
    Status getUserName(ZoMemoryBuffer& clear) const override { return BaseConnection::getUserName(clear); }
    Status getPassword(ZoMemoryBuffer& clear) const override { return BaseConnection::getPassword(clear); }
    Status encryptCredential(ZoMemoryBuffer& buffer, std::u16string_view text) const override {
        return BaseConnection::encryptCredential(buffer, text);
    }
    std::u16string applicationName() const override { return nrq.applicationName; }
    std::u16string programId() const override { return nrq.programId; }
    std::u16string gssLibrary() const override { return nrq.gssLibrary; }
    void onUnitOfWorkEnded(bool rolledBack) override;

    // The session set-up.

    enum class SessionSetUp : std::uint8_t { Connect, PoolReset };
    /// After the logon and at every reset of a pooled session: packages, path, schema and client registers.
    Status setUpSession(SessionSetUp kind);
    /// Whether the packages must be created; sizes the free sections from what the server holds. What made the
    /// check fail goes to `checkFailures`. Its body and that of `createPackages` stand with the packages.
    Status sizeSectionStack(bool& mustCreate, ZoErrorList& checkFailures);
    Status createPackages();
    /// Never fails the connect: a path that cannot be set, or that the server does not report back, is a warning.
    void setCurrentPath(std::u16string_view path);
    Status setCurrentSchema(std::u16string_view schema);
    /// Never fails; a register that cannot be set is a warning.
    void setClientRegisters();
    /// The first column of the first row; nothing when there is none. Fails only when the server lacks the package.
    Status queryValue(std::u16string_view text, std::optional<std::u16string>& value);
    void setDefaultCatalogSchema();
    /// Closes the socket, connects again and logs on; `bindLogin` asks for the manager level of package binds.
    Status logOnAgain(bool bindLogin);

    // What the server can do.

    std::uint16_t cursorRollbackBehavior() const;
    /// The rows of SQLGetTypeInfo for this server.
    Status buildTypeInfoTable();
    /// The row that describes a server data type; the CHAR row when the server type has none.
    const TypeTableRow& findTypeInfoRow(std::uint16_t sqldaType, std::uint32_t length, bool forBitData,
                                        bool searchOptional, std::uint16_t managerLevel) const;
    std::span<const TypeTableRow> typeRows() const { return typeRows_; }
    bool namedByDatabase() const;
    /// A catalog row of a key or an index lists all its columns: the Linux, UNIX and Windows catalog read on a
    /// Database-named connection. The other catalogs give a row for each column, with its own position.
    bool catalogListsKeyColumns() const;

    DrdaSocket socket{this};
    DrdaNetReadBuffer readBuffer;
    DrdaNetWriteBuffer writeBuffer;
    DrdaCommunication communication{socket, readBuffer, writeBuffer, this};

    NrqSettings nrq;
    /// SQL_CB_* values; 0 until the logon or WithHold sets them.
    std::uint16_t cursorCommitBehavior = 0;
    std::uint16_t cursorRollbackBehaviorStored = 0;
    /// The CCSID in which statements send their text.
    std::uint16_t serverTextCcsid = 1252;
    bool useCatalogProcedures = false;
    /// Parameters of midrange servers from version 5 release 20 on, and of any server when parameters tagged 65535
    /// are substituted, are described by their columns.
    bool describesByColumns = false;
    /// A Linux, UNIX or Windows server at product level 135.
    bool luwLevel135 = false;
    /// The user name as the options found it, in clear text, for the statements' catalog queries.
    std::u16string plainUserName;

private:
    static constexpr std::int32_t defaultSocketBufferSize = 65536;

    Status openAndLogOn();
    /// A new transport for the session, which logs its packets when `Trace` asks for it.
    Status openSocket();
    Status completeLogOn();
    void applyServerFeatures();
    void chooseTextCcsid();
    Status giveSessionCredentials(bool dropMissingUser);
    Status setAutocommit(bool on);
    Status setIsolation(SQLUINTEGER level);
    /// The packages' statements run in section 1 when the free sections are all taken.
    void ensureSection();

    std::vector<TypeTableRow> typeRows_;
    std::vector<TypeTableRow> optionalTypeRows_;
    /// The connect created the packages and said so: the pool repeats that warning to each later user.
    bool connectCreatedPackages_ = false;
};

} // namespace vantorel
