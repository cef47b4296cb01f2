#pragma once

// The connect dialog of an outside library, which SQLDriverConnect shows when it may ask the user for what is missing.
// Each driver has its own entry in the library; the texts pass as terminated 8-bit texts in fixed buffers, in the
// application's code page.

#include "support/base/status.h"
#include "support/errors/message_id.h"

#include <array>
#include <cstddef>
#include <mutex>
#include <string_view>

namespace vantorel {

class BaseConnection;
class ZoMemoryBuffer;

/// One text of the dialog.
using DialogText = std::array<char, 128>;

/// What a driver's function that shows the dialog answers. A cancelled dialog leaves the connection unconnected,
/// which SQLDriverConnect answers with SQL_NO_DATA; one that could not be shown fails the connect.
enum DialogAnswer : int { DialogAccepted = 0, DialogCancelled = 1, DialogNotShown = -1 };

/// The user name and the password of a dialog, wiped when they go.
struct DialogCredentials {
    DialogCredentials() = default;
    DialogCredentials(const DialogCredentials&) = delete;
    DialogCredentials& operator=(const DialogCredentials&) = delete;
    ~DialogCredentials();

    DialogText userName{};
    DialogText password{};
};

/// A driver's entry of the dialog library. The library is loaded at the first use and stays for the process; the
/// entry is looked up once.
class ConnectDialogEntry {
public:
    /// `notLoaded` is the driver's message for a library that cannot be loaded, with the file and the reason.
    ConnectDialogEntry(const char* entryName, MessageId notLoaded) : entryName_(entryName), notLoaded_(notLoaded) {}
    ConnectDialogEntry(const ConnectDialogEntry&) = delete;
    ConnectDialogEntry& operator=(const ConnectDialogEntry&) = delete;

    /// Null when the library or the entry is missing, which is told on standard error and posted as an error that
    /// names the library and the reason, or the entry.
    template <typename Function>
    Function* resolve() {
        return reinterpret_cast<Function*>(resolveSymbol());
    }

private:
    void* resolveSymbol();

    const char* entryName_;
    MessageId notLoaded_;
    std::mutex lock_;
    bool tried_ = false;
    void* entry_ = nullptr;
};

/// Cut to what the buffer holds, and terminated.
void fillDialogText(DialogText& field, std::string_view text);
/// The text up to its terminator; the dialog may have left none, so the last byte never counts.
std::string_view dialogTextOf(const DialogText& field);
/// Terminates a buffer that the dialog has written.
void terminateDialogText(DialogText& field);

/// A connection's text in the application's code page.
Status fillDialogText(BaseConnection& connection, DialogText& field, std::u16string_view text);
/// The stored user name and password, in the clear for the dialog; the copies on the way are wiped.
Status fillDialogCredentials(BaseConnection& connection, DialogCredentials& credentials);
/// What the user typed, at most as many characters as the buffer holds.
Status readDialogText(const BaseConnection& connection, const DialogText& field, std::u16string& text);
/// Stores a typed user name or password through `store`; the copy on the way is wiped.
Status storeDialogSecret(BaseConnection& connection, const DialogText& field,
                         Status (BaseConnection::*store)(std::u16string_view));

} // namespace vantorel
