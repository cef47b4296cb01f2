#pragma once

// How each parameter is declared to the server ("@P1 int,@P2 nvarchar(20) OUTPUT") and which value writer sends it.
// The two decisions agree: before TDS 7.2 a long value is a text, ntext or image parameter only when it is input
// only, and falls back to the bounded varchar, nvarchar or varbinary form otherwise.

#include "tds/packet/channel.h"
#include "tds/params/parameter_state.h"

#include <optional>
#include <string>

namespace vantorel {

/// What a declaration and a writer are chosen from.
struct ParameterTypeFacts {
    SQLSMALLINT sqlType = 0;
    SQLSMALLINT cType = 0;
    SQLSMALLINT direction = SQL_PARAM_INPUT;
    /// Characters of a character type, bytes of a binary one.
    SQLLEN columnSize = 0;
    SQLSMALLINT precision = 0;
    SQLSMALLINT scale = 0;
    /// Of the record: the code page of character data on the server's side; 0 when not set yet.
    std::int32_t codePage = 0;
};

/// What the connection contributes to both decisions.
struct ParameterTypeSettings {
    std::uint32_t tdsVersion = 0;
    bool unicodeStringParameters = false;
    bool bindCharAsVarchar = true;
    std::int32_t codePageOverride = 0;
    std::int32_t serverCodePage = 0;

    bool isTds72OrLater() const { return tdsVersion > TdsPacketSettings::lastVersionBeforeTds72; }
    bool isTds73OrLater() const { return tdsVersion > TdsPacketSettings::lastVersionOfTds72; }
};

ParameterTypeSettings parameterTypeSettings(TdsParameterHost& host);
ParameterTypeFacts parameterTypeFacts(const BaseIPDRecord& record);

/// "@P" and the number.
std::u16string formatParamName(std::size_t number);

/// The SQL type that a parameter is sent as: character types become Unicode ones where the options and the bound C
/// type ask for it.
SQLSMALLINT promotedSqlType(const ParameterTypeFacts& facts, const ParameterTypeSettings& settings);

/// Appends the declaration of one parameter's type; nothing for a type that has none.
void appendParamTypeDecl(const ParameterTypeFacts& facts, const ParameterTypeSettings& settings,
                         std::u16string& declaration);

/// Fills `params.declarations` and makes the text to send carry " OUTPUT" behind each output parameter and DEFAULT
/// in the place of each argument that a procedure call leaves out. Both are built afresh from the prepared text.
Status buildParamDeclarations(TdsParameterHost& host);

/// Makes the writer of a parameter, unless the server holds the prepared statement and the parameter has one already.
/// Fails for an SQL type that has no writer.
Status createParamWriter(TdsParameterHost& host, SQLUSMALLINT number, BaseIPDRecord& record);

/// Sets the code page of a parameter's record, and that of its wire fields.
void setRecordCodePage(BaseIPDRecord& record, std::int32_t codePage);

} // namespace vantorel
