// The error list first: the X headers that the dialog header brings define Status as a macro.
#include "support/errors/errors.h"

#include "setup/toolkit/dialog_loop.h"

#include "setup/common/messages.h"
#include "support/errors/catalog.h"

#include <Xm/MessageB.h>
#include <Xm/Protocols.h>
#include <Xm/Text.h>
#include <Xm/Xm.h>

#include <array>
#include <cstdio>

namespace vantorel {
namespace {

constexpr std::size_t captionSize = 512;
constexpr Dimension messageBoxWidth = 450;
constexpr Dimension messageBoxHeight = 530;
/// A message dialog shows its text on one line for each line feed; longer lines are broken at blanks.
constexpr std::size_t readableLine = 64;

Widget currentMessageDialog = nullptr;

void forgetDialog(Widget, XtPointer, XtPointer) {
    currentMessageDialog = nullptr;
}

void setFlag(Widget, XtPointer data, XtPointer) {
    *static_cast<bool*>(data) = true;
}

XmString compound(std::string_view text) {
    return XmStringCreateLocalized(const_cast<char*>(std::string(text).c_str()));
}

/// Breaks each line of the text at the last blank that keeps it within `readableLine` characters; a word longer
/// than that stays whole on a line of its own.
std::string wrapped(std::string_view text) {
    std::string lines(text);
    std::size_t lineStart = 0;
    std::size_t lastBlank = std::string::npos;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == '\n') {
            lineStart = i + 1;
            lastBlank = std::string::npos;
        } else if (i - lineStart >= readableLine && lastBlank != std::string::npos) {
            lines[lastBlank] = '\n';
            lineStart = lastBlank + 1;
            lastBlank = std::string::npos;
        }
        if (lines[i] == ' ') {
            lastBlank = i;
        }
    }
    return lines;
}

void waitFor(Widget widget, const bool& done) {
    const XtAppContext context = XtWidgetToApplicationContext(widget);
    while (!done) {
        XtAppProcessEvent(context, XtIMAll);
    }
}

} // namespace

void DialogLoop::run(Widget widget) {
    if (running()) {
        return;
    }
    done_ = false;
    widget_ = widget;
    waitFor(widget, done_);
    widget_ = nullptr;
}

void DialogLoop::exit() {
    if (running()) {
        done_ = true;
    }
}

DialogLoop& dialogLoop() {
    static DialogLoop loop;
    return loop;
}

std::string setupText(std::int32_t message) {
    std::array<char, captionSize> text{};
    LoadString(MessageId(message), text);
    return std::string(text.data());
}

void onWindowClose(Widget shell, XtCallbackProc callback, XtPointer data) {
    XtVaSetValues(shell, XmNdeleteResponse, XmDO_NOTHING, nullptr);
    const Atom deleteWindow = XmInternAtom(XtDisplay(shell), const_cast<char*>("WM_DELETE_WINDOW"), False);
    XmAddWMProtocolCallback(shell, deleteWindow, callback, data);
}

Widget createMessageDialog(Widget parent, MessageKind kind, std::string_view text, std::string_view okCaption,
                           std::string_view cancelCaption, std::string_view title) {
    if (currentMessageDialog != nullptr) {
        XtDestroyWidget(currentMessageDialog);
        currentMessageDialog = nullptr;
    }
    const XmString message = compound(wrapped(text));
    const XmString ok = compound(okCaption);
    const XmString cancel = compound(cancelCaption);
    const XmString heading = compound(title);
    Arg arguments[5];
    Cardinal count = 0;
    XtSetArg(arguments[count], XmNdialogStyle, XmDIALOG_FULL_APPLICATION_MODAL), ++count;
    XtSetArg(arguments[count], XmNmessageString, message), ++count;
    XtSetArg(arguments[count], XmNokLabelString, ok), ++count;
    XtSetArg(arguments[count], XmNcancelLabelString, cancel), ++count;
    XtSetArg(arguments[count], XmNdialogTitle, heading), ++count;
    char name[] = "dialog";
    Widget dialog = kind == MessageKind::Information ? XmCreateInformationDialog(parent, name, arguments, count)
                    : kind == MessageKind::Error     ? XmCreateErrorDialog(parent, name, arguments, count)
                                                     : XmCreateQuestionDialog(parent, name, arguments, count);
    XmStringFree(message);
    XmStringFree(ok);
    XmStringFree(cancel);
    XmStringFree(heading);
    if (dialog == nullptr) {
        return nullptr;
    }
    XtUnmanageChild(XmMessageBoxGetChild(dialog, XmDIALOG_HELP_BUTTON));
    if (kind != MessageKind::Question) {
        XtUnmanageChild(XmMessageBoxGetChild(dialog, XmDIALOG_CANCEL_BUTTON));
    }
    XtAddCallback(dialog, XmNdestroyCallback, forgetDialog, nullptr);
    currentMessageDialog = dialog;
    return dialog;
}

void showMessage(Widget parent, MessageKind kind, std::string_view text, std::int32_t title) {
    const Widget dialog =
        createMessageDialog(parent, kind, text, setupText(static_cast<std::int32_t>(SetupCommonMessage::OkCaption)),
                            setupText(static_cast<std::int32_t>(SetupCommonMessage::CancelCaption)), setupText(title));
    if (dialog == nullptr) {
        return;
    }
    bool done = false;
    XtAddCallback(dialog, XmNokCallback, setFlag, &done);
    onWindowClose(XtParent(dialog), setFlag, &done);
    XtManageChild(dialog);
    waitFor(dialog, done);
    // Only unmanaged: destroying a modal dialog from within the loop that served it leaves its grab behind, and
    // the parent would take no more input. The next message dialog replaces it.
    XtUnmanageChild(dialog);
}

void showOutOfMemoryError(Widget parent) {
    const auto message = static_cast<std::int32_t>(SetupCommonMessage::OutOfMemory);
    if (parent != nullptr && XtDisplayOfObject(parent) != nullptr) {
        showMessage(parent, MessageKind::Error, setupText(message),
                    static_cast<std::int32_t>(SetupCommonMessage::ErrorTitle));
    }
    addError(MessageId(message));
    dialogLoop().exit();
}

void motifMessageBox(Widget parent, std::string_view text, std::string_view title) {
    const std::string ok = setupText(static_cast<std::int32_t>(SetupCommonMessage::OkCaption));
    // Xt keeps the addresses that the arguments hold until the widgets are made.
    const std::string heading(title);
    const std::string body(text);
    const XmString okCaption = compound(ok);
    Widget dialog = nullptr;
    if (okCaption != nullptr) {
        Arg arguments[8];
        Cardinal count = 0;
        XtSetArg(arguments[count], XmNdialogStyle, XmDIALOG_FULL_APPLICATION_MODAL), ++count;
        XtSetArg(arguments[count], XmNokLabelString, okCaption), ++count;
        XtSetArg(arguments[count], XmNtitle, heading.c_str()), ++count;
        XtSetArg(arguments[count], XmNallowShellResize, True), ++count;
        XtSetArg(arguments[count], XmNbaseWidth, messageBoxWidth), ++count;
        XtSetArg(arguments[count], XmNbaseHeight, messageBoxHeight), ++count;
        XtSetArg(arguments[count], XmNwidth, messageBoxWidth), ++count;
        XtSetArg(arguments[count], XmNheight, messageBoxHeight), ++count;
        char name[] = "dialog";
        dialog = XmCreateTemplateDialog(parent, name, arguments, count);
        XmStringFree(okCaption);
    }
    Widget box = nullptr;
    if (dialog != nullptr) {
        Arg arguments[8];
        Cardinal count = 0;
        XtSetArg(arguments[count], XmNmarginWidth, 0), ++count;
        XtSetArg(arguments[count], XmNmarginHeight, 0), ++count;
        XtSetArg(arguments[count], XmNscrollHorizontal, False), ++count;
        XtSetArg(arguments[count], XmNwordWrap, True), ++count;
        XtSetArg(arguments[count], XmNeditMode, XmMULTI_LINE_EDIT), ++count;
        XtSetArg(arguments[count], XmNeditable, False), ++count;
        XtSetArg(arguments[count], XmNvalue, body.c_str()), ++count;
        char name[] = "msgText";
        box = XmCreateScrolledText(dialog, name, arguments, count);
    }
    if (box == nullptr) {
        if (title.empty()) {
            std::printf("\n%.*s\n", static_cast<int>(text.size()), text.data());
        } else {
            std::printf("%.*s:\n%.*s\n", static_cast<int>(title.size()), title.data(), static_cast<int>(text.size()),
                        text.data());
        }
        if (dialog != nullptr) {
            XtDestroyWidget(dialog);
        }
        return;
    }
    bool done = false;
    XtAddCallback(dialog, XmNokCallback, setFlag, &done);
    // Closing the window is taken for OK, so that the caller never waits for a box that is gone.
    onWindowClose(XtParent(dialog), setFlag, &done);
    XtManageChild(box);
    XtManageChild(dialog);
    waitFor(dialog, done);
    XtDestroyWidget(dialog);
}

} // namespace vantorel
