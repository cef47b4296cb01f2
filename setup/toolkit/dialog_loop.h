#pragma once

// The nested event loop that keeps a setup dialog modal for the installer, and the dialogs that it serves.

// Ours before any X header, which defines Status as a macro.
#include "support/base/status.h"

#include <X11/Intrinsic.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vantorel {

/// One level only: every sub-dialog opened while the loop runs is served by it.
class DialogLoop {
public:
    /// Returns at once when a loop is already running.
    void run(Widget widget);
    /// Changes nothing when no loop runs.
    void exit();
    bool running() const { return widget_ != nullptr; }

private:
    Widget widget_ = nullptr;
    bool done_ = false;
};

DialogLoop& dialogLoop();

/// A caption or message of the setup catalog.
std::string setupText(std::int32_t message);

/// Has closing the shell through the window manager call the callback, as a press of the button that cancels would.
void onWindowClose(Widget shell, XtCallbackProc callback, XtPointer data);

enum class MessageKind : std::uint8_t { Question = 0, Information = 1, Error = 2 };

/// Replaces the message dialog that is shown; the dialog is returned unmanaged, or null.
Widget createMessageDialog(Widget parent, MessageKind kind, std::string_view text, std::string_view okCaption,
                           std::string_view cancelCaption, std::string_view title);

/// Shows an information or error dialog with an OK button and waits for it to close.
void showMessage(Widget parent, MessageKind kind, std::string_view text, std::int32_t title);

/// The out-of-memory error, shown over the parent: when it closes, error 7312 is recorded and the dialog loop ends,
/// so that the configuration ends in failure. Returns when it has closed; without a display it shows nothing.
void showOutOfMemoryError(Widget parent);

/// A long text in a scrolled box; returns when OK is pressed or the window is closed. Without a display the text
/// goes to standard output.
void motifMessageBox(Widget parent, std::string_view text, std::string_view title);

} // namespace vantorel
