#pragma once

// Private to this room, since it includes the header of GSS-API.

#include "support/base/critical_section.h"
#include "support/crypto/entry_points.h"

#include <gssapi/gssapi.h>

#define VANTOREL_GSS_ENTRIES(ENTRY)                                                                                    \
    ENTRY(gss_import_name, gss_import_name)                                                                            \
    ENTRY(gss_acquire_cred, gss_acquire_cred)                                                                          \
    ENTRY(gss_release_cred, gss_release_cred)                                                                          \
    ENTRY(gss_wrap_size_limit, gss_wrap_size_limit)                                                                    \
    ENTRY(gss_init_sec_context, gss_init_sec_context)                                                                  \
    ENTRY(gss_delete_sec_context, gss_delete_sec_context)                                                              \
    ENTRY(gss_release_buffer, gss_release_buffer)                                                                      \
    ENTRY(gss_release_name, gss_release_name)                                                                          \
    ENTRY(gss_wrap, gss_wrap)                                                                                          \
    ENTRY(gss_unwrap, gss_unwrap)

namespace vantorel {

/// Not every GSS-API library is safe for threads, so each call holds one lock of the process.
class ZoGSSCallMapper final : public UtlLibCallMapper {
    static inline constinit ZoCriticalSection GSSLock;

    static OM_uint32 callEntry(auto* function, auto... arguments) {
        const CriticalSectionGuard guard(GSSLock);
        return function(arguments...);
    }

    VANTOREL_ENTRY_POINTS(VANTOREL_GSS_ENTRIES)

    ZoGSSCallMapper() : UtlLibCallMapper(entryTable) {}
};

} // namespace vantorel
