#include "support/auth/gs_services.h"

#include "support/auth/gss_mapper.h"
#include "support/auth/messages.h"
#include "support/errors/catalog.h"
#include "support/errors/errors.h"
#include "support/text/string.h"

#include <array>

namespace vantorel {
namespace {

/// The first of the Kerberos library's error codes, and how many there are.
constexpr auto kerberosErrorBase = static_cast<std::uint32_t>(-1765328384);
constexpr std::uint32_t kerberosErrorCount = 240;

/// 1.2.840.113554.1.2.2.1, the name type of a Kerberos 5 principal.
constexpr std::array<std::uint8_t, 10> principalNameOid{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x12, 0x01, 0x02, 0x02, 0x01};

// The message about security layers: one byte of layers and three of the largest message size.
constexpr std::size_t layerMessageSize = 4;
constexpr std::byte noSecurityLayer{1};
constexpr std::byte integrityLayer{2};
constexpr std::byte confidentialityLayer{4};

/// The message for code n of a run of messages whose first is for code 1; none when the run is shorter.
MessageId messageInRun(AuthMessage first, AuthMessage last, std::uint32_t code) {
    const std::int32_t number = MessageId(first).number() + static_cast<std::int32_t>(code) - 1;
    return number <= MessageId(last).number() ? MessageId(number) : MessageId();
}

void postMinorStatus(std::uint32_t minor) {
    if (const std::uint32_t code = minor - kerberosErrorBase; code > 0 && code < kerberosErrorCount) {
        // A text that the catalog lacks reads as its number.
        const CatalogText reason = winGetString(MessageId(kerberosReasonBase + static_cast<std::int32_t>(code)));
        if (reason.view().find_first_of(u"0123456789") != 0) {
            addError(AuthMessage::KerberosReason) << reason.view();
            return;
        }
    }
    addError(AuthMessage::GssMinorStatus) << static_cast<std::int32_t>(minor);
}

Status narrow(std::u16string_view text, zoCPType type, std::string& result) {
    ZoStringW wide;
    RETURN_IF_FAILED(wide.initialize(text));
    result = wide.asCStr(type);
    return Status::Ok;
}

/// The interface takes even its inputs through pointers to non-const.
gss_buffer_desc inputBuffer(ByteView bytes) {
    return {bytes.size(), const_cast<std::byte*>(bytes.data())};
}

/// A buffer that the library fills.
class OutputBuffer {
public:
    explicit OutputBuffer(const ZoGSSCallMapper& gss) : gss_(gss) {}
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;
    ~OutputBuffer() { release(); }

    /// Releases what it held before.
    gss_buffer_t toFill() {
        release();
        return &buffer_;
    }

    ByteView bytes() const { return bytesOf(buffer_.value, buffer_.length); }

    Status copyTo(ByteSpan output, std::size_t& length) const {
        if (buffer_.length > output.size()) {
            return fail(AuthMessage::TokenDoesNotFit);
        }
        copyBytes(output.data(), bytes());
        length = buffer_.length;
        return Status::Ok;
    }

private:
    void release() {
        if (buffer_.value != nullptr) {
            OM_uint32 minor = 0;
            gss_.gss_release_buffer(&minor, &buffer_);
        }
        buffer_ = {};
    }

    const ZoGSSCallMapper& gss_;
    gss_buffer_desc buffer_{};
};

std::byte strongestLayerOf(std::byte offered) {
    for (const std::byte layer : {confidentialityLayer, integrityLayer}) {
        if ((offered & layer) == layer) {
            return layer;
        }
    }
    return noSecurityLayer;
}

} // namespace

Status mapGSSReturn(std::uint32_t major, std::uint32_t minor) {
    const std::uint32_t calling = major >> GSS_C_CALLING_ERROR_OFFSET & GSS_C_CALLING_ERROR_MASK;
    const std::uint32_t routine = major >> GSS_C_ROUTINE_ERROR_OFFSET & GSS_C_ROUTINE_ERROR_MASK;
    if (major == GSS_S_COMPLETE || (calling == 0 && routine == 0 && minor == 0)) {
        return Status::Ok;
    }
    if (calling != 0) {
        if (const auto message =
                messageInRun(AuthMessage::GssInputUnreadable, AuthMessage::GssMalformedArgument, calling)) {
            addError(message);
        } else {
            addError(AuthMessage::GssOtherCallingError) << calling;
        }
    }
    if (routine != 0) {
        const MessageId message = messageInRun(AuthMessage::GssBadMechanism, AuthMessage::GssNotMechanismName, routine);
        if (!message) {
            return fail(AuthMessage::GssOtherRoutineError, routine, static_cast<std::int32_t>(minor));
        }
        addError(message);
    }
    if (minor != 0) {
        postMinorStatus(minor);
    }
    return Status::Failed;
}

/// The library and its handles for one logon.
class ZoGSServices::Exchange {
public:
    Exchange() = default;
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    ~Exchange() {
        if (context_ != GSS_C_NO_CONTEXT) {
            OM_uint32 minor = 0;
            gssMapper_.gss_delete_sec_context(&minor, &context_, GSS_C_NO_BUFFER);
        }
        releaseName();
    }

    Status begin(std::string_view libraryName, std::string_view servicePrincipal) {
        servicePrincipal_ = servicePrincipal;
        RETURN_IF_FAILED(libraryName.empty() ? bindSystemLibrary() : gssMapper_.initialize(libraryName));
        auto oid = principalNameOid;
        gss_OID_desc nameType{oid.size(), oid.data()};
        return importName(&nameType);
    }

    Status step(ByteView input, OM_uint32 requestFlags, ByteSpan output, SecurityStep& result) {
        gss_buffer_desc inputToken = inputBuffer(input);
        OutputBuffer outputToken(gssMapper_);
        OM_uint32 minor = 0;
        const auto attempt = [&](gss_buffer_t token) {
            return gssMapper_.gss_init_sec_context(&minor, GSS_C_NO_CREDENTIAL, &context_, targetName_, GSS_C_NO_OID,
                                                   requestFlags, 0U, GSS_C_NO_CHANNEL_BINDINGS, &inputToken, nullptr,
                                                   token, nullptr, nullptr);
        };
        OM_uint32 major = attempt(outputToken.toFill());
        if (major == GSS_S_BAD_NAMETYPE) {
            RETURN_IF_FAILED(importName(GSS_C_NO_OID));
            major = attempt(outputToken.toFill());
        }
        RETURN_IF_FAILED(mapGSSReturn(major, minor));
        result.continueNeeded = (major & GSS_S_CONTINUE_NEEDED) != 0;
        return outputToken.copyTo(output, result.outputLength);
    }

    Status chooseSecurityLayer(ByteView input, ByteSpan output, std::size_t& outputLength) {
        gss_buffer_desc wrappedOffer = inputBuffer(input);
        OutputBuffer offer(gssMapper_);
        OM_uint32 minor = 0;
        int confidential = 0;
        gss_qop_t quality = GSS_C_QOP_DEFAULT;
        OM_uint32 major =
            gssMapper_.gss_unwrap(&minor, context_, &wrappedOffer, offer.toFill(), &confidential, &quality);
        RETURN_IF_FAILED(mapGSSReturn(major, minor));
        if (offer.bytes().size() != layerMessageSize) {
            return fail(AuthMessage::GssDefectiveToken);
        }

        auto choice = loadUnaligned<std::array<std::byte, layerMessageSize>>(offer.bytes().data());
        choice[0] = strongestLayerOf(choice[0]);
        gss_buffer_desc reply = inputBuffer(choice);
        OutputBuffer wrappedReply(gssMapper_);
        major = gssMapper_.gss_wrap(&minor, context_, confidential, quality, &reply, nullptr, wrappedReply.toFill());
        RETURN_IF_FAILED(mapGSSReturn(major, minor));
        return wrappedReply.copyTo(output, outputLength);
    }

private:
    Status bindSystemLibrary() {
        const ErrorMark mark;
        if (succeeded(gssMapper_.initialize("libgssapi_krb5.so"))) {
            return Status::Ok;
        }
        // Only a machine with the development package has the name without a version.
        mark.removeSince();
        return gssMapper_.initialize("libgssapi_krb5.so.2");
    }

    Status importName(gss_OID nameType) {
        releaseName();
        gss_buffer_desc name = inputBuffer(bytesOf(servicePrincipal_.data(), servicePrincipal_.size()));
        OM_uint32 minor = 0;
        const OM_uint32 major = gssMapper_.gss_import_name(&minor, &name, nameType, &targetName_);
        return mapGSSReturn(major, minor);
    }

    void releaseName() {
        if (targetName_ != GSS_C_NO_NAME) {
            OM_uint32 minor = 0;
            gssMapper_.gss_release_name(&minor, &targetName_);
        }
    }

    ZoGSSCallMapper gssMapper_;
    std::string servicePrincipal_;
    gss_name_t targetName_ = GSS_C_NO_NAME;
    gss_ctx_id_t context_ = GSS_C_NO_CONTEXT;
};

ZoGSServices::ZoGSServices() = default;

ZoGSServices::~ZoGSServices() = default;

Status ZoGSServices::setGSSClient(std::u16string_view libraryName) {
    return libraryName.empty() ? Status::Ok : narrow(libraryName, zoCPType::Locale, gssLibraryName_);
}

void ZoGSServices::setGSSClient(std::string_view libraryName) {
    if (!libraryName.empty()) {
        gssLibraryName_ = libraryName;
    }
}

Status ZoGSServices::setServicePrincipalName(std::u16string_view name) {
    std::string utf8;
    RETURN_IF_FAILED(narrow(name, zoCPType::Utf8, utf8));
    return setServicePrincipalName(utf8);
}

Status ZoGSServices::setServicePrincipalName(std::string_view name) {
    exchange_.reset();
    if (name.empty()) {
        return fail(AuthMessage::NoServicePrincipal);
    }
    auto exchange = ramMake<Exchange>();
    if (!exchange) {
        return Status::Failed;
    }
    RETURN_IF_FAILED(exchange->begin(gssLibraryName_, name));
    exchange_ = std::move(exchange);
    return Status::Ok;
}

Status ZoGSServices::getSecurityToken(ByteView input, ByteSpan output, SecurityStep& step) {
    step = {};
    return exchange_ ? exchange_->step(input, requestFlags_, output, step) : fail(AuthMessage::NoServicePrincipal);
}

Status ZoGSServices::hiveFinalHandShake(ByteView input, ByteSpan output, std::size_t& outputLength) {
    return exchange_ ? exchange_->chooseSecurityLayer(input, output, outputLength) : fail(AuthMessage::GssNoContext);
}

} // namespace vantorel
