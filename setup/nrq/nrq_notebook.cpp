/*
 * Runs the notebook as a dialog and adds the binding of packages to what the common dialog class
 * does. The tables of the tabs go into one layout, from which the base class works. The Bind
 * button saves the data source and then opens a modal logon dialog; Login passes the driver
 * library, the data source's name, the user and the password to bindPackages() and shows the
 * outcome, while Cancel only closes the logon. Xt callbacks carry the notebook or the logon dialog
 * as a plain pointer, so the object has to stay in place while its widgets can still call back.
 */
#include "setup/nrq/nrq_notebook.h"

#include "setup/common/messages.h"
#include "setup/nrq/messages.h"
#include "setup/nrq/notebook_tabs.h"
#include "setup/nrq/package_binding.h"
#include "setup/toolkit/dialog_loop.h"
#include "setup/toolkit/notebook_dialog.h"

#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/Xm.h>

#include <array>
#include <cctype>
#include <memory>

namespace vantorel {
namespace {

// The buttons start at 620, where nrqNotebookRect ends, and stop at 655, within the dialog's
// height of 680.
constexpr std::int16_t buttonTop = 620;
constexpr std::int16_t buttonBottom = 655;

// The first text of a pair must equal the name of a help button's row, such as "btnnrqgenHelp" on
// the General tab; the second is the help topic.
constexpr std::array<HelpTopic, 7> helpTopics{{
    {"btnnrqgenHelp", "nrqgeneral"},
    {"btnnrqadvHelp", "nrqadvanced"},
    {"btnnrqmodHelp", "nrqbind"},
    {"btnnrqfailHelp", "nrqfail"},
    {"btnSectabHelp", "nrqsecurity"},
    {"btnPoolingHelp", "nrqcpool"},
    {"btnbulkhelp", "nrqbulk"},
}};

// Built on the first call and kept, so the reference given to the base class stays valid and a
// later notebook uses the same layout.
const NotebookLayout& layout() {
    static const NotebookLayout built{
        .shellName = "shNRQ",
        .formName = "form1",
        .notebookName = "tabManager1",
        .title = static_cast<std::int32_t>(NrqSetupMessage::Title),
        .width = nrqDialogWidth,
        .maxWidth = nrqDialogMaxWidth,
        .height = nrqDialogHeight,
        .notebook = nrqNotebookRect,
        .buttons = {{{buttonTop, buttonBottom, 45, 150},
                     {buttonTop, buttonBottom, 160, 245},
                     {buttonTop, buttonBottom, 255, 340},
                     {buttonTop, buttonBottom, 350, 435}}},
        .tabs = nrqTabs(),
        .rows = nrqRows(),
        .rules = nrqRules(),
        .keyOrder = nrqKeyOrder(),
        .nameField = nrqNameField,
        .helpTopics = helpTopics,
        .bulkTopics = {"nrqbulkloadtable", "nrqbulkverify", "nrqbulkexporttable"},
        .bulkTitles = {static_cast<std::int32_t>(NrqSetupMessage::LoadTitle),
                       static_cast<std::int32_t>(NrqSetupMessage::VerifyTitle),
                       static_cast<std::int32_t>(NrqSetupMessage::ExportTitle)},
    };
    return built;
}

// These names tie the rows below to openLogon() and login(), which set and read the values by
// name.
constexpr std::string_view logonUserField = "txtmodusername";
constexpr std::string_view logonPasswordField = "txtmodpwd";

/// The logon dialog of package binding: a user name, prefilled, and a password that shows asterisks.
constexpr std::array logonRows{
    ControlRow{.kind = ControlKind::Text,
               .caption = static_cast<std::int32_t>(NrqSetupMessage::UserName),
               .name = logonUserField,
               .captionRect = {5, 30, 5, 70},
               .fieldRect = {5, 30, 70, 200}},
    ControlRow{.kind = ControlKind::HelpButton,
               .caption = static_cast<std::int32_t>(NrqSetupMessage::Login),
               .name = "btnModLogin",
               .fieldRect = {0, 35, 210, 295}},
    ControlRow{.kind = ControlKind::Password,
               .caption = static_cast<std::int32_t>(NrqSetupMessage::Password),
               .name = logonPasswordField,
               .captionRect = {40, 65, 5, 70},
               .fieldRect = {40, 65, 70, 200}},
    ControlRow{.kind = ControlKind::HelpButton,
               .caption = static_cast<std::int32_t>(SetupCommonMessage::CancelCaption),
               .name = "btnModCancel",
               .fieldRect = {35, 70, 210, 295}},
};

// The shell's minimum, maximum and base sizes are all set from these two, which keeps the dialog
// at one size.
constexpr Dimension logonWidth = 320;
constexpr Dimension logonHeight = 105;

// The cast is needed because std::toupper() is undefined for a negative char other than EOF. For
// example, "ann1" becomes "ANN1".
std::string upperCase(std::string_view text) {
    std::string upper(text);
    for (char& character : upper) {
        character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    }
    return upper;
}

/// Lives from the Bind button to Login or Cancel.
struct LogonDialog {
    // Declared before the form, which is constructed from it; members are initialized in the order
    // of their declaration.
    DialogState state{logonRows, {}};
    RowForm rows{state};
    Widget shell = nullptr;
    Widget form = nullptr;
    /// Until a character is typed there is no password, which differs from an empty one.
    bool passwordTyped = false;
};

class NrqNotebook : public NotebookDialog {
public:
    explicit NrqNotebook(SetupRequestPtr request) : NotebookDialog(layout(), std::move(request)) {}

private:
    void built() override;
    void closing() override { closeLogon(); }

    void openLogon();
    void closeLogon();
    void login();

    static void bindPressed(Widget, XtPointer data, XtPointer);
    static void loginPressed(Widget, XtPointer data, XtPointer);
    static void logonCancelled(Widget, XtPointer data, XtPointer);
    static void passwordTyped(Widget, XtPointer data, XtPointer);

    // Null while no logon dialog is open; login() and closeLogon() then do nothing.
    std::unique_ptr<LogonDialog> logon_;
    /// A closed logon dialog, whose widgets Xt destroys only when the callback that closed it has returned.
    std::unique_ptr<LogonDialog> closedLogon_;
};

void NrqNotebook::built() {
    if (const Widget bind = find("btnnrqmodBind")) {
        XtAddCallback(bind, XmNactivateCallback, bindPressed, this);
    }
}

// The dialog is built under a local owner and reaches logon_ only at the end, so an early return
// leaves no half-built dialog there.
void NrqNotebook::openLogon() {
    closedLogon_.reset();
    auto logon = std::make_unique<LogonDialog>();
    logon->shell = XtVaCreatePopupShell(
        "dbrowse", xmDialogShellWidgetClass, shell(), XmNtitle, "Login", XmNallowShellResize, True, XmNminWidth,
        logonWidth, XmNmaxWidth, logonWidth, XmNbaseWidth, logonWidth, XmNminHeight, logonHeight, XmNmaxHeight,
        logonHeight, XmNbaseHeight, logonHeight, XmNwidth, logonWidth, XmNheight, logonHeight, nullptr);
    if (logon->shell == nullptr) {
        return;
    }
    logon->form = logon->rows.build(logon->shell, "form1", 0, logonRows.size());
    if (logon->form == nullptr) {
        // The shell is a child of the notebook's shell and would otherwise last as long as that
        // one.
        XtDestroyWidget(logon->shell);
        return;
    }
    // While the logon is open, this style keeps input from the notebook and the application's
    // other windows.
    XtVaSetValues(logon->form, XmNdialogStyle, XmDIALOG_FULL_APPLICATION_MODAL, XmNwidth, logonWidth, XmNheight,
                  logonHeight, nullptr);
    // The name goes into the state first, and load() then brings the state into the fields.
    logon->state.setValue(logonUserField, upperCase(state().value(nrqUserField)));
    logon->rows.load();
    const Widget login = logon->rows.field("btnModLogin");
    const Widget cancel = logon->rows.field("btnModCancel");
    XtAddCallback(login, XmNactivateCallback, loginPressed, this);
    XtAddCallback(cancel, XmNactivateCallback, logonCancelled, this);
    // Added after load(), so that filling the fields does not count as typing. The pointer stays
    // valid when the owner is moved into logon_, because the object itself does not move.
    XtAddCallback(logon->rows.field(logonPasswordField), XmNvalueChangedCallback, passwordTyped, logon.get());
    XtVaSetValues(logon->form, XmNdefaultButton, login, XmNcancelButton, cancel, nullptr);
    onWindowClose(logon->shell, logonCancelled, this);
    // Managing the child of a dialog shell pops the shell up, so this follows all the settings.
    XtManageChild(logon->form);
    logon_ = std::move(logon);
}

void NrqNotebook::closeLogon() {
    if (!logon_) {
        return;
    }
    // Unmanaged first, so that its modal grab goes with it.
    XtUnmanageChild(logon_->form);
    XtDestroyWidget(logon_->shell);
    closedLogon_ = std::move(logon_);
}

void NrqNotebook::login() {
    if (!logon_) {
        return;
    }
    const std::string user = logon_->state.value(logonUserField);
    // Null says that nothing was typed; a password typed and then erased still gives a pointer. It
    // points into the logon dialog's state, so the dialog is closed only after bindPackages() has
    // returned.
    const std::string* const password = logon_->passwordTyped ? &logon_->state.value(logonPasswordField) : nullptr;
    const BindReport report = bindPackages(request().driverLibraryPath, name(), user, password);
    // Closed before the outcome is shown, so the message does not compete with a modal logon. This
    // holds for each outcome: after a missing user name, too, the user starts again from the Bind
    // button.
    closeLogon();
    switch (report.outcome) {
    case BindOutcome::NoDriver:
        showError(static_cast<std::int32_t>(NrqSetupMessage::DriverCannotBind));
        break;
    case BindOutcome::NoUserName:
        showError(static_cast<std::int32_t>(NrqSetupMessage::NoUserName));
        break;
    case BindOutcome::NoPassword:
        showError(static_cast<std::int32_t>(NrqSetupMessage::NoPassword));
        break;
    case BindOutcome::Ran:
        // Anything but 0 failed, a usage error among them.
        if (report.result == 0) {
            showMessage(dialog(), MessageKind::Information, report.text,
                        static_cast<std::int32_t>(NrqSetupMessage::Bind));
        } else {
            showMessage(dialog(), MessageKind::Error, report.text,
                        static_cast<std::int32_t>(SetupCommonMessage::ErrorTitle));
        }
        break;
    }
}

// When the save fails, no logon dialog opens.
void NrqNotebook::bindPressed(Widget, XtPointer data, XtPointer) {
    auto& notebook = *static_cast<NrqNotebook*>(data);
    // The package command reads the data source as saved.
    if (notebook.save()) {
        notebook.closeLogon();
        notebook.openLogon();
    }
}

void NrqNotebook::loginPressed(Widget, XtPointer data, XtPointer) {
    static_cast<NrqNotebook*>(data)->login();
}

// Serves both the Cancel button and the closing of the logon window.
void NrqNotebook::logonCancelled(Widget, XtPointer data, XtPointer) {
    static_cast<NrqNotebook*>(data)->closeLogon();
}

// The data is the logon dialog here, whereas the other callbacks get the notebook. Nothing clears
// the flag again, but a new logon dialog starts with it false.
void NrqNotebook::passwordTyped(Widget, XtPointer data, XtPointer) {
    static_cast<LogonDialog*>(data)->passwordTyped = true;
}

} // namespace

// Both records arrive with their ownership, so a null request still frees the attributes on
// return. The 1 reports a failure, as 0 is the answer for success.
int runNrqNotebook(void* parentWidget, SetupRequestPtr request, SetupAttributeList attributes) {
    if (!request) {
        return 1;
    }
    NrqNotebook notebook(std::move(request));
    return notebook.show(parentWidget, std::move(attributes));
}

} // namespace vantorel
