#pragma once

namespace vantorel {

struct ModuleIdentity {
    /// The library's file name without its extension, which also names its catalog.
    const char* name;
    /// In the form "MM.mm.BBBB (Bnnnn, Unnnn)".
    const char* version;
};

/// Defined by each library that links this archive.
const ModuleIdentity& moduleIdentity();

} // namespace vantorel

// A library's version script decides which of these it shows.
extern "C" {
[[gnu::visibility("default")]] const char* getFileVersionString();
[[gnu::visibility("default")]] const char16_t* getFileVersionStringW();
[[gnu::visibility("default")]] const char* getCompanyNameString();
}
