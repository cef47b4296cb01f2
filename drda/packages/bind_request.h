#pragma once

#include "drda/session/request.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantorel {

class DrdaDescriptor;
enum class NrqPackageMessage : std::int32_t;

/// Writes the commands that create a package on the server (BGNBND, BNDSQLSTT with SQLSTT and SQLSTTVRB, ENDBND, and
/// DRPPKG) and reads their replies. Each writer only fills the write buffer; the caller sends the chain and reads the
/// reply with `sendAndReceive` and `processReply`, one command at a time.
///
/// The package is named by the request's own package-name object: the database of the communication, the collection
/// and identifier set here, the driver's consistency token, and the variant letter that the caller sets on it
/// (`package.setSuffix`).
class DrdaBindRequest : public DrdaRequest {
public:
    /// The collection is taken upper-cased and cut to 128 characters; the version goes only to Hostra servers.
    DrdaBindRequest(DrdaCommunication& communication, std::u16string_view collection,
                    std::optional<std::u16string> qualifier, std::optional<std::u16string> owner,
                    std::u16string_view version, bool replace);
    ~DrdaBindRequest() override;

    /// The package being bound, without its variant letter.
    Status setPackageName(std::u16string_view name);
    const std::u16string& packageName() const { return packageName_; }
    const std::u16string& collection() const { return collection_; }

    Status writeBeginBind();
    /// The statement of section `section`, with the host variables that it names.
    Status writeBindStatement(std::u16string_view text, std::uint16_t section,
                              std::span<const DrdaDescriptor* const> hostVariables = {});
    Status writeEndBind();
    Status writeDropPackage();

protected:
    Status processReplyObject(const DrdaObjectHeader& header) override;

private:
    Status writeStatementVariables(std::span<const DrdaDescriptor* const> hostVariables);
    Status writeDatabaseName();
    Status writeOption(CodePoint parameter, std::uint16_t value);
    /// The value of PKGISOLVL for the fourth character of the package name; message 8293 for another one.
    Status isolationOption(std::uint16_t& value);
    /// Closes the object DSS that holds SQLSTT: enciphered when the communication enciphers user data.
    Status endTextDss(DrdaNetWriteBuffer::Position objectStart);
    Status refuse(const DrdaObjectHeader& header, NrqPackageMessage message);

    std::u16string collection_;
    std::optional<std::u16string> qualifier_;
    std::optional<std::u16string> owner_;
    std::u16string version_;
    std::u16string packageName_;
    bool replace_;
};

} // namespace vantorel
