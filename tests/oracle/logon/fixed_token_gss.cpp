// A GSS-API library for tests whose first context token has the length that VANTOREL_TEST_TOKEN_LENGTH gives, so
// that a logon meets tokens of any size. It proves nothing and checks nothing.

#include <gssapi/gssapi.h>

#include <cstdlib>
#include <cstring>

// C linkage keeps the plain GSS-API names, so a lookup by name finds these functions, and default
// visibility exports them even when the build hides symbols.
#define EXPORTED extern "C" __attribute__((visibility("default")))

namespace {

// Its address serves as the non-null handle for names and contexts alike. Nothing is allocated
// behind a handle, so the release and delete functions only reset the caller's pointer.
int nameTag;

} // namespace

EXPORTED OM_uint32 gss_import_name(OM_uint32* minor, gss_buffer_t, gss_OID, gss_name_t* name) {
    *minor = 0;
    *name = reinterpret_cast<gss_name_t>(&nameTag);
    return GSS_S_COMPLETE;
}

EXPORTED OM_uint32 gss_release_name(OM_uint32* minor, gss_name_t* name) {
    *minor = 0;
    *name = GSS_C_NO_NAME;
    return GSS_S_COMPLETE;
}

EXPORTED OM_uint32 gss_init_sec_context(OM_uint32* minor, gss_cred_id_t, gss_ctx_id_t* context, gss_name_t, gss_OID,
                                        OM_uint32, OM_uint32, gss_channel_bindings_t, gss_buffer_t, gss_OID*,
                                        gss_buffer_t output, OM_uint32*, OM_uint32*) {
    *minor = 0;
    // Read on each call, so a test can change the length between two logons of one process.
    const char* length = std::getenv("VANTOREL_TEST_TOKEN_LENGTH");
    output->length = length != nullptr ? std::strtoul(length, nullptr, 10) : 0;
    // The extra byte keeps the request above zero for an empty token, where malloc may return
    // null. The caller owns the block and hands it back through gss_release_buffer.
    output->value = std::malloc(output->length + 1);
    std::memset(output->value, 0x60, output->length);
    *context = reinterpret_cast<gss_ctx_id_t>(&nameTag);
    // Complete on the first call, whatever the input token holds, so no second round is asked for.
    return GSS_S_COMPLETE;
}

EXPORTED OM_uint32 gss_delete_sec_context(OM_uint32* minor, gss_ctx_id_t* context, gss_buffer_t) {
    *minor = 0;
    *context = GSS_C_NO_CONTEXT;
    return GSS_S_COMPLETE;
}

EXPORTED OM_uint32 gss_release_buffer(OM_uint32* minor, gss_buffer_t buffer) {
    *minor = 0;
    std::free(buffer->value);
    // Cleared so that releasing the same buffer again frees only a null pointer.
    buffer->value = nullptr;
    buffer->length = 0;
    return GSS_S_COMPLETE;
}

EXPORTED OM_uint32 gss_acquire_cred(OM_uint32*, gss_name_t, OM_uint32, gss_OID_set, gss_cred_usage_t, gss_cred_id_t*,
                                    gss_OID_set*, OM_uint32*) {
    return GSS_S_FAILURE;
}

EXPORTED OM_uint32 gss_release_cred(OM_uint32*, gss_cred_id_t*) {
    return GSS_S_FAILURE;
}

EXPORTED OM_uint32 gss_wrap_size_limit(OM_uint32*, gss_ctx_id_t, int, gss_qop_t, OM_uint32, OM_uint32*) {
    return GSS_S_FAILURE;
}

EXPORTED OM_uint32 gss_wrap(OM_uint32*, gss_ctx_id_t, int, gss_qop_t, gss_buffer_t, int*, gss_buffer_t) {
    return GSS_S_FAILURE;
}

EXPORTED OM_uint32 gss_unwrap(OM_uint32*, gss_ctx_id_t, gss_buffer_t, gss_buffer_t, int*, gss_qop_t*) {
    return GSS_S_FAILURE;
}
