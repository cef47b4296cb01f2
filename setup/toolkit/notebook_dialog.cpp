/*
 * Builds a tabbed Motif dialog from a NotebookLayout, runs it modally and saves what was entered.
 * show drives it in a fixed order: build makes the widgets, fill takes the attributes into state_
 * and loads the pages from it, and the nested dialog loop then runs until a callback ends it, with
 * exitCode_ as the result. The pages write their edits to state_, and saving, testing and the bulk
 * dialogs read it from there. Xt callbacks receive raw pointers to the notebook or to records in
 * callbacks_, so both have to last as long as the widgets.
 */
#include "setup/toolkit/notebook_dialog.h"

#include "setup/common/messages.h"
#include "setup/common/stored_secret.h"
#include "setup/loader/messages.h"
#include "setup/toolkit/about_page.h"
#include "setup/toolkit/dialog_loop.h"
#include "support/text/copy.h"

#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/Notebook.h>
#include <Xm/PushB.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace vantorel {
namespace {

// Catalog number of the Apply button's caption; the other three buttons take theirs from
// SetupCommonMessage.
constexpr std::int32_t applyCaption = 24088;

// The temporary string adds the terminating null that a view may lack, and it lives until the call
// has returned. The caller owns the result and releases it with XmStringFree.
XmString compound(std::string_view text) {
    return XmStringCreateLocalized(const_cast<char*>(std::string(text).c_str()));
}

// The search resumes behind the inserted value, so a value that itself contains the placeholder is
// not expanded again: in "a %s1 b" the match is at 2, and a four-character value moves the search
// on to 6. The placeholder must not be empty, since an empty one matches at every position and the
// loop would not end.
void replaceAll(std::string& text, std::string_view placeholder, std::string_view value) {
    for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at)) {
        text.replace(at, placeholder.size(), value);
        at += value.size();
    }
}

} // namespace

// The layout is kept by reference and has to outlive the notebook. The request is moved into
// request_, so the parameter is empty once the initializers have run.
NotebookDialog::NotebookDialog(const NotebookLayout& layout, SetupRequestPtr request)
    : layout_(layout), request_(std::move(request)), state_(layout.rows, layout.rules) {
    state_.writeInOrder(layout.keyOrder);
}

// The bulk dialogs were made over dialog_, a descendant of the shell, so they go before the shell
// takes its whole widget tree along. The shell is null when build never ran or could not create
// it.
NotebookDialog::~NotebookDialog() {
    bulkDialogs_.reset();
    if (shell_ != nullptr) {
        XtDestroyWidget(shell_);
    }
}

// Adds a push button directly to dialog_, beneath the notebook, not to a page. The action receives
// this notebook as its data, which is why the callbacks hooked up here cast to NotebookDialog. The
// label keeps its own copy of the caption, so the string is freed at once.
Widget NotebookDialog::button(const char* name, std::int32_t caption, const ControlRect& rect, XtCallbackProc action) {
    const XmString text = compound(setupText(caption));
    const Widget widget =
        XtVaCreateManagedWidget(name, xmPushButtonWidgetClass, dialog_, XmNlabelString, text, nullptr);
    XmStringFree(text);
    setControlRect(widget, rect);
    XtAddCallback(widget, XmNactivateCallback, action, this);
    return widget;
}

// Asks the pages in tab order and takes the first match. The About page is not in pages_, so its
// widgets are not found here, and a name that belongs to a plain label gives null as well.
Widget NotebookDialog::find(std::string_view name) const {
    for (const auto& page : pages_) {
        if (const Widget widget = page->field(name)) {
            return widget;
        }
    }
    return nullptr;
}

// Pages are numbered from 1 in layout order. On failure the widgets made so far stay under the
// shell until the destructor removes them.
bool NotebookDialog::buildPages() {
    int page = 1;
    for (const NotebookTab& tab : layout_.tabs) {
        Widget form = nullptr;
        // A tab without rows is the About page; it has nothing to load or to enable, so it gets no
        // RowForm.
        if (tab.count == 0) {
            form = createAboutPage(notebook_, request_->driverLibraryPath);
        } else {
            auto rows = std::make_unique<RowForm>(state_);
            form = rows->build(notebook_, std::string(tab.form).c_str(), tab.first, tab.count);
            // A change on one page applies the rules of all pages, because a control may depend on
            // a value that is edited on another tab.
            rows->onChange([](void* data) { static_cast<NotebookDialog*>(data)->applyAllRules(); }, this);
            pages_.push_back(std::move(rows));
        }
        if (form == nullptr) {
            return false;
        }
        // The form and the tab below are separate children of the notebook; the same page number
        // on both is what makes the tab bring up its form.
        XtVaSetValues(form, XmNnotebookChildType, XmPAGE, XmNpageNumber, page, nullptr);
        XtManageChild(form);
        const XmString text =
            compound(tab.fixedCaption.empty() ? setupText(tab.caption) : std::string(tab.fixedCaption));
        const std::string tabName = "tab" + std::string(tab.form);
        XtVaCreateManagedWidget(tabName.c_str(), xmPushButtonWidgetClass, notebook_, XmNlabelString, text,
                                XmNnotebookChildType, XmMAJOR_TAB, XmNpageNumber, page, XmNmarginHeight, 0, nullptr);
        XmStringFree(text);
        ++page;
    }
    return true;
}

// Works by widget name through find, so the pages must have been built. A notebook whose pages
// lack one of these buttons or fields passes over it.
void NotebookDialog::hookPageButtons() {
    for (const HelpTopic& help : layout_.helpTopics) {
        if (const Widget widget = find(help.button)) {
            // Each record has its own allocation because Xt keeps the bare address: callbacks_ may
            // move its elements as it grows, but the records stay where they are.
            auto callback = std::make_unique<Callback>(Callback{.notebook = this, .topic = help.topic});
            XtAddCallback(widget, XmNactivateCallback, helpPressed, callback.get());
            callbacks_.push_back(std::move(callback));
        }
    }
    constexpr std::array<std::pair<std::string_view, BulkOperation>, 3> bulkButtons{
        {{"loadTable", BulkOperation::Load},
         {"verifyData", BulkOperation::Verify},
         {"exportTable", BulkOperation::Export}}};
    for (const auto& [name, operation] : bulkButtons) {
        if (const Widget widget = find(name)) {
            auto callback = std::make_unique<Callback>(Callback{.notebook = this, .operation = operation});
            XtAddCallback(widget, XmNactivateCallback, bulkPressed, callback.get());
            callbacks_.push_back(std::move(callback));
        }
    }
    for (const std::string_view delimiter : {"fieldDelimiterText", "recordDelimiterText"}) {
        if (const Widget widget = find(delimiter)) {
            XtVaSetValues(widget, XmNmaxLength, 2, nullptr);
        }
    }
}

// Makes all widgets but leaves dialog_ unmanaged, so nothing shows before fill has set the values.
// False can leave a partly built tree, which the destructor removes.
bool NotebookDialog::build(Widget parent) {
    const std::string title = setupText(layout_.title);
    // Minimum and maximum height are the same, so the user can change the width alone, between
    // width and maxWidth.
    shell_ = XtVaCreatePopupShell(layout_.shellName, xmDialogShellWidgetClass, parent, XmNtitle, title.c_str(),
                                  XmNallowShellResize, False, XmNminWidth, layout_.width, XmNmaxWidth, layout_.maxWidth,
                                  XmNminHeight, layout_.height, XmNmaxHeight, layout_.height, XmNbaseWidth,
                                  layout_.width, XmNbaseHeight, layout_.height, XmNwidth, layout_.width, XmNheight,
                                  layout_.height, nullptr);
    if (shell_ == nullptr) {
        return false;
    }
    // The buttons at its foot do not close it by themselves: a form in a dialog shell would otherwise take itself
    // down at any of them, and Test Connect, Apply or a refused OK would leave the installer with no dialog.
    dialog_ = XtVaCreateWidget(layout_.formName, xmFormWidgetClass, shell_, XmNdialogStyle,
                               XmDIALOG_FULL_APPLICATION_MODAL, XmNautoUnmanage, False, XmNwidth, layout_.width,
                               XmNheight, layout_.height, XmNresizePolicy, XmRESIZE_NONE, nullptr);
    notebook_ = XtVaCreateManagedWidget(layout_.notebookName, xmNotebookWidgetClass, dialog_, XmNorientation,
                                        XmVERTICAL, XmNbindingType, XmNONE, XmNbackPagePlacement, XmBOTTOM_RIGHT,
                                        XmNbackPageNumber, 0, XmNbackPageSize, 0, XmNmarginHeight, 0, nullptr);
    setControlRect(notebook_, layout_.notebook);
    if (!buildPages()) {
        return false;
    }
    // The Notebook widget makes this page scroller by itself; without it the tabs are the way to
    // turn pages.
    if (const Widget scroller = XtNameToWidget(notebook_, "PageScroller")) {
        XtUnmanageChild(scroller);
    }
    hookPageButtons();
    button("btnTestConnect", static_cast<std::int32_t>(SetupCommonMessage::TestConnectTitle), layout_.buttons[0],
           testPressed);
    const Widget ok =
        button("btnOK", static_cast<std::int32_t>(SetupCommonMessage::OkCaption), layout_.buttons[1], okPressed);
    const Widget cancel = button("btnCancel", static_cast<std::int32_t>(SetupCommonMessage::CancelCaption),
                                 layout_.buttons[2], cancelPressed);
    button("btnApply", applyCaption, layout_.buttons[3], applyPressed);
    // Enter then acts as OK and Escape as Cancel. Both buttons must exist by now, since the form
    // refers to the widgets themselves.
    XtVaSetValues(dialog_, XmNdefaultButton, ok, XmNcancelButton, cancel, nullptr);
    // Closing the window through the window manager is Cancel, so the installer never waits for a dialog gone.
    onWindowClose(shell_, cancelPressed, this);

    // The connection string is put together from state_ at each call, so a bulk operation uses
    // what the dialog holds at that moment, whether saved or not. Either step failing makes the
    // function return false.
    bulkDialogs_ = std::make_unique<BulkDialogs>(
        dialog_, bulk_,
        BulkDialogSource{.connectionString =
                             [this](std::string& text) {
                                 SetupAttributeList list;
                                 return succeeded(attributesToSave(state_, *request_, list)) &&
                                        succeeded(createConnectionString(*request_, list.get(), text));
                             },
                         .driverLibraryPath = request_->driverLibraryPath,
                         .driverName = request_->driverName,
                         .helpTopics = {layout_.bulkTopics[0], layout_.bulkTopics[1], layout_.bulkTopics[2]},
                         .titles = {layout_.bulkTitles[0], layout_.bulkTitles[1], layout_.bulkTitles[2]}});
    built();
    return true;
}

// The order matters: the state takes the attributes, the name is settled, afterFill may adjust the
// result, and the pages load last so that they show all of it. False means that the state refused
// the attributes, and the pages are then left unloaded.
bool NotebookDialog::fill(const nd* attributes) {
    beforeFill();
    if (failed(state_.fill(attributes))) {
        return false;
    }
    // previousDataSourceName keeps the name that came in, while the name field can be edited
    // afterwards.
    if (const char* const name = getValueOfKeyInAnyCase(attributes, "DSN")) {
        state_.setValue(layout_.nameField, name);
        strCopy(request_->previousDataSourceName, name);
    }
    // A file data source is named by its file, which the dialog does not change.
    if (request_->isFileDsn != 0) {
        // Set after the DSN value, so the file name wins when the attributes carry both.
        state_.setValue(layout_.nameField, request_->fileName);
        state_.fix(layout_.nameField);
    }
    afterFill();
    for (const auto& page : pages_) {
        page->load();
    }
    // Loading applied the rules page by page without the hook; this pass runs over all pages again
    // and calls rulesApplied once.
    applyAllRules();
    return true;
}

// The hook comes after the last page, so what it does to a control is not overridden within the
// same pass.
void NotebookDialog::applyAllRules() {
    for (const auto& page : pages_) {
        page->applyRules();
    }
    rulesApplied();
}

// Blocks until the dialog ends. The widgets outlive the call and go with the notebook, so closing
// and the caller can still reach them.
int NotebookDialog::show(void* parentWidget, SetupAttributeList attributes) {
    const auto parent = static_cast<Widget>(parentWidget);
    if (parent == nullptr || XtDisplayOfObject(parent) == nullptr || !request_) {
        return 1;
    }
    if (!build(parent)) {
        return 1;
    }
    // A data source whose attributes cannot be taken, a stored secret that does not decode among them, ends the
    // configuration as a lack of memory does.
    if (!fill(attributes.get())) {
        showOutOfMemoryError(parent);
        return 1;
    }
    // Nothing below reads the attributes, so they are released before a loop that lasts as long as
    // the user takes.
    attributes.reset();
    XtManageChild(dialog_);
    // No Xt grab is needed, because the modality comes from the form's dialog style and the nested
    // loop.
    XtPopup(shell_, XtGrabNone);
    dialogLoop().run(shell_);
    closing();
    XtPopdown(shell_);
    return exitCode_;
}

bool NotebookDialog::save() {
    return saved(saveDataSource(state_, *request_, name()));
}

// Turns every outcome but Saved into a message and false. The return after the switch covers a
// value outside the enumerators.
bool NotebookDialog::saved(SaveOutcome outcome) {
    switch (outcome) {
    case SaveOutcome::Saved:
        return true;
    case SaveOutcome::InvalidName:
        showError(static_cast<std::int32_t>(SetupCommonMessage::DataSourceNameInvalid));
        return false;
    case SaveOutcome::CannotWrite:
        showError(static_cast<std::int32_t>(request_->isFileDsn != 0 ? SetupCommonMessage::CannotWriteFileDsn
                                                                     : SetupCommonMessage::CannotWriteDataSource));
        return false;
    case SaveOutcome::TooLong:
        showTooLong();
        return false;
    case SaveOutcome::SecretTooLong:
        showSecretTooLong();
        return false;
    }
    return false;
}

// Replaces the first "%s1" of the text, three characters, with the key that did not fit; a text
// without the placeholder is shown as it stands.
void NotebookDialog::showTooLong() {
    std::string text = setupText(static_cast<std::int32_t>(SetupLoaderMessage::TextTooLong));
    if (const std::size_t placeholder = text.find("%s1"); placeholder != std::string::npos) {
        text.replace(placeholder, 3, unfitKey(state_));
    }
    showMessage(dialog_, MessageKind::Error, text, static_cast<std::int32_t>(SetupCommonMessage::ErrorTitle));
}

// The field's caption is put in lower case to sit inside the sentence, as "Password" becomes
// "password". The lambda takes an unsigned char because tolower is undefined for negative values
// other than EOF. Without an overlong secret the placeholder is replaced by nothing.
void NotebookDialog::showSecretTooLong() {
    std::string text = setupText(static_cast<std::int32_t>(SetupCommonMessage::StoredSecretTooLong));
    const ControlRow* const secret = overlongSecret(state_);
    std::string caption = secret != nullptr ? setupText(secret->caption) : std::string();
    std::ranges::transform(caption, caption.begin(), [](unsigned char letter) { return std::tolower(letter); });
    replaceAll(text, "%s1", caption);
    replaceAll(text, "%d2", std::to_string(maxSecretLength));
    showMessage(dialog_, MessageKind::Error, text, static_cast<std::int32_t>(SetupCommonMessage::ErrorTitle));
}

void NotebookDialog::showError(std::int32_t message) {
    showMessage(dialog_, MessageKind::Error, setupText(message),
                static_cast<std::int32_t>(SetupCommonMessage::ErrorTitle));
}

// Ends the loop only after a successful save; after a refused one the message has been shown and
// the dialog stays open for correction.
void NotebookDialog::okPressed(Widget, XtPointer data, XtPointer) {
    auto& notebook = *static_cast<NotebookDialog*>(data);
    if (notebook.save()) {
        notebook.exitCode_ = 0;
        dialogLoop().exit();
    }
}

// Cancelling counts as a normal end, hence 0. It undoes nothing: what Apply has saved before stays
// saved.
void NotebookDialog::cancelPressed(Widget, XtPointer data, XtPointer) {
    static_cast<NotebookDialog*>(data)->exitCode_ = 0;
    dialogLoop().exit();
}

// The outcome can be dropped because save has already shown its error, and the dialog stays open
// either way.
void NotebookDialog::applyPressed(Widget, XtPointer data, XtPointer) {
    ignoreOutcome(static_cast<NotebookDialog*>(data)->save());
}

// The report carries a save outcome next to the test's own. The save outcome is looked at first,
// and if it is a failure its message is the only one shown.
void NotebookDialog::testPressed(Widget, XtPointer data, XtPointer) {
    auto& notebook = *static_cast<NotebookDialog*>(data);
    const TestReport report = testDataSource(notebook.state_, *notebook.request_, notebook.name(), notebook.dialog_);
    const auto title = static_cast<std::int32_t>(SetupCommonMessage::TestConnectTitle);
    if (!notebook.saved(report.saved)) {
        return;
    }
    if (report.outcome == TestOutcome::OutOfMemory) {
        // The dialog cannot go on: its message ends the notebook, and the configuration fails.
        notebook.exitCode_ = 1;
        showOutOfMemoryError(notebook.dialog_);
    } else if (report.outcome == TestOutcome::Connected) {
        showMessage(notebook.dialog_, MessageKind::Information,
                    setupText(static_cast<std::int32_t>(SetupCommonMessage::TestConnectSucceeded)), title);
    } else if (report.outcome == TestOutcome::Failed && !report.errorText.empty()) {
        // A failure without an error text shows no message here, so the dialog simply stays as it
        // is.
        showMessage(notebook.dialog_, MessageKind::Error, report.errorText, title);
    }
}

// The data is a Callback record, not the notebook as for the buttons at the foot of the dialog.
void NotebookDialog::helpPressed(Widget, XtPointer data, XtPointer) {
    const auto& callback = *static_cast<Callback*>(data);
    ignoreOutcome(displayHelp(callback.notebook->request_->driverName, callback.topic));
}

// bulkDialogs_ is created near the end of build, which is early enough: the button cannot be
// pressed until show has managed the dialog.
void NotebookDialog::bulkPressed(Widget, XtPointer data, XtPointer) {
    const auto& callback = *static_cast<Callback*>(data);
    callback.notebook->bulkDialogs_->show(callback.operation);
}

} // namespace vantorel
