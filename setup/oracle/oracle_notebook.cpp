#include "setup/oracle/oracle_notebook.h"

#include "setup/common/connection_string.h"
#include "setup/common/dialog_actions.h"
#include "setup/common/help_display.h"
#include "setup/common/messages.h"
#include "setup/oracle/notebook_tabs.h"
#include "setup/toolkit/about_page.h"
#include "setup/toolkit/bulk_dialogs.h"
#include "setup/toolkit/dialog_loop.h"
#include "setup/toolkit/row_form.h"
#include "support/text/copy.h"

#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/Notebook.h>
#include <Xm/PushB.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include <array>
#include <memory>
#include <vector>

namespace vantorel {
namespace {

enum class NotebookMessage : std::int32_t {
    Title = 24141,
    Apply = 24088,
    LoadTitle = 24330,
    VerifyTitle = 24333,
    ExportTitle = 24336,
};

constexpr std::int16_t buttonTop = 460;
constexpr std::int16_t buttonBottom = 495;

struct HelpButton {
    std::string_view name;
    std::string_view topic;
};

constexpr std::array<HelpButton, 8> helpButtons{{
    {"btnowpgenhelp", "orawpgeneral"},
    {"btnowpadvhelp", "orawpadvanced"},
    {"btnowpperfHelp", "orawpperform"},
    {"btnowpFailHelp", "orawpfail"},
    {"btnSectabHelp", "orawpsecurity"},
    {"btnAdvSecurityHelp", "orawpadvsecurity"},
    {"btnPoolingHelp", "orawpcpool"},
    {"btnbulkhelp", "orawpbulk"},
}};

XmString compound(std::string_view text) {
    return XmStringCreateLocalized(const_cast<char*>(std::string(text).c_str()));
}

class OracleNotebook {
public:
    explicit OracleNotebook(SetupRequestPtr request) : request_(std::move(request)) {
        state_.writeInOrder(oracleKeyOrder());
    }

    /// The widgets go with the notebook, so that none is left whose callbacks would reach it.
    ~OracleNotebook() {
        bulkDialogs_.reset();
        if (shell_ != nullptr) {
            XtDestroyWidget(shell_);
        }
    }

    OracleNotebook(const OracleNotebook&) = delete;
    OracleNotebook& operator=(const OracleNotebook&) = delete;

    bool build(Widget parent);
    bool fill(const nd* attributes);
    int run();

private:
    struct Callback {
        OracleNotebook* notebook = nullptr;
        std::string_view topic;
        BulkOperation operation = BulkOperation::Load;
    };

    Widget button(const char* name, std::int32_t caption, const ControlRect& rect, XtCallbackProc action);
    bool buildPages();
    void hookPageButtons();
    std::string name() const { return state_.value(oracleNameField); }
    bool save();
    void applyAllRules();

    static void okPressed(Widget, XtPointer data, XtPointer);
    static void cancelPressed(Widget, XtPointer data, XtPointer);
    static void applyPressed(Widget, XtPointer data, XtPointer);
    static void testPressed(Widget, XtPointer data, XtPointer);
    static void helpPressed(Widget, XtPointer data, XtPointer);
    static void bulkPressed(Widget, XtPointer data, XtPointer);

    SetupRequestPtr request_;
    DialogState state_{oracleRows(), oracleRules()};
    std::vector<std::unique_ptr<RowForm>> pages_;
    std::vector<std::unique_ptr<Callback>> callbacks_;
    BulkSettings bulk_;
    std::unique_ptr<BulkDialogs> bulkDialogs_;
    Widget shell_ = nullptr;
    Widget dialog_ = nullptr;
    Widget notebook_ = nullptr;
    int exitCode_ = 0;
};

Widget OracleNotebook::button(const char* name, std::int32_t caption, const ControlRect& rect, XtCallbackProc action) {
    const XmString text = compound(setupText(caption));
    const Widget widget =
        XtVaCreateManagedWidget(name, xmPushButtonWidgetClass, dialog_, XmNlabelString, text, nullptr);
    XmStringFree(text);
    setControlRect(widget, rect);
    XtAddCallback(widget, XmNactivateCallback, action, this);
    return widget;
}

bool OracleNotebook::buildPages() {
    int page = 1;
    for (const NotebookTab& tab : oracleTabs()) {
        Widget form = nullptr;
        if (tab.count == 0) {
            form = createAboutPage(notebook_, request_->driverLibraryPath);
        } else {
            auto rows = std::make_unique<RowForm>(state_);
            form = rows->build(notebook_, std::string(tab.form).c_str(), tab.first, tab.count);
            rows->onChange([](void* data) { static_cast<OracleNotebook*>(data)->applyAllRules(); }, this);
            pages_.push_back(std::move(rows));
        }
        if (form == nullptr) {
            return false;
        }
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

void OracleNotebook::hookPageButtons() {
    const auto find = [&](std::string_view name) -> Widget {
        for (const auto& page : pages_) {
            if (const Widget widget = page->field(name)) {
                return widget;
            }
        }
        return nullptr;
    };
    for (const HelpButton& help : helpButtons) {
        if (const Widget widget = find(help.name)) {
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

bool OracleNotebook::build(Widget parent) {
    const std::string title = setupText(static_cast<std::int32_t>(NotebookMessage::Title));
    shell_ = XtVaCreatePopupShell(
        "vadidori", xmDialogShellWidgetClass, parent, XmNtitle, title.c_str(), XmNallowShellResize, False, XmNminWidth,
        oracleNotebookWidth, XmNmaxWidth, oracleNotebookWidth, XmNminHeight, oracleNotebookHeight, XmNmaxHeight,
        oracleNotebookHeight, XmNbaseWidth, oracleNotebookWidth, XmNbaseHeight, oracleNotebookHeight, XmNwidth,
        oracleNotebookWidth, XmNheight, oracleNotebookHeight, nullptr);
    if (shell_ == nullptr) {
        return false;
    }
    dialog_ = XtVaCreateWidget("frmorawp", xmFormWidgetClass, shell_, XmNdialogStyle, XmDIALOG_FULL_APPLICATION_MODAL,
                               XmNwidth, oracleNotebookWidth, XmNheight, oracleNotebookHeight, XmNresizePolicy,
                               XmRESIZE_NONE, nullptr);
    notebook_ = XtVaCreateManagedWidget("tabMorawp", xmNotebookWidgetClass, dialog_, XmNorientation, XmVERTICAL,
                                        XmNbindingType, XmNONE, XmNbackPagePlacement, XmBOTTOM_RIGHT, XmNbackPageNumber,
                                        0, XmNbackPageSize, 0, XmNmarginHeight, 0, nullptr);
    setControlRect(notebook_, {0, 455, 0, 440});
    if (!buildPages()) {
        return false;
    }
    if (const Widget scroller = XtNameToWidget(notebook_, "PageScroller")) {
        XtUnmanageChild(scroller);
    }
    hookPageButtons();
    button("btnTestConnect", static_cast<std::int32_t>(SetupCommonMessage::TestConnectTitle),
           {buttonTop, buttonBottom, 30, 135}, testPressed);
    const Widget ok = button("btnOK", static_cast<std::int32_t>(SetupCommonMessage::OkCaption),
                             {buttonTop, buttonBottom, 150, 235}, okPressed);
    const Widget cancel = button("btnCancel", static_cast<std::int32_t>(SetupCommonMessage::CancelCaption),
                                 {buttonTop, buttonBottom, 250, 330}, cancelPressed);
    button("btnApply", static_cast<std::int32_t>(NotebookMessage::Apply), {buttonTop, buttonBottom, 340, 425},
           applyPressed);
    XtVaSetValues(dialog_, XmNdefaultButton, ok, XmNcancelButton, cancel, nullptr);
    // Closing the window through the window manager is Cancel, so the installer never waits for a dialog gone.
    onWindowClose(shell_, cancelPressed, this);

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
                         .helpTopics = {"orawpbulkloadtable", "orawpbulkverify", "orawpbulkexporttable"},
                         .titles = {static_cast<std::int32_t>(NotebookMessage::LoadTitle),
                                    static_cast<std::int32_t>(NotebookMessage::VerifyTitle),
                                    static_cast<std::int32_t>(NotebookMessage::ExportTitle)}});
    return true;
}

bool OracleNotebook::fill(const nd* attributes) {
    state_.setValue(oracleDescriptionField, request_->driverName);
    if (failed(state_.fill(attributes))) {
        return false;
    }
    if (const char* const name = getValueOfKeyInAnyCase(attributes, "DSN")) {
        state_.setValue(oracleNameField, name);
        strCopy(request_->previousDataSourceName, name);
    }
    for (const auto& page : pages_) {
        page->load();
    }
    applyAllRules();
    return true;
}

void OracleNotebook::applyAllRules() {
    for (const auto& page : pages_) {
        page->applyRules();
    }
}

int OracleNotebook::run() {
    XtManageChild(dialog_);
    XtPopup(shell_, XtGrabNone);
    dialogLoop().run(shell_);
    XtPopdown(shell_);
    return exitCode_;
}

bool OracleNotebook::save() {
    switch (saveDataSource(state_, *request_, name())) {
    case SaveOutcome::Saved:
        return true;
    case SaveOutcome::InvalidName:
        showMessage(dialog_, MessageKind::Error,
                    setupText(static_cast<std::int32_t>(SetupCommonMessage::DataSourceNameInvalid)),
                    static_cast<std::int32_t>(SetupCommonMessage::ErrorTitle));
        return false;
    case SaveOutcome::CannotWrite:
        showMessage(
            dialog_, MessageKind::Error,
            setupText(static_cast<std::int32_t>(request_->isFileDsn != 0 ? SetupCommonMessage::CannotWriteFileDsn
                                                                         : SetupCommonMessage::CannotWriteDataSource)),
            static_cast<std::int32_t>(SetupCommonMessage::ErrorTitle));
        return false;
    }
    return false;
}

void OracleNotebook::okPressed(Widget, XtPointer data, XtPointer) {
    auto& notebook = *static_cast<OracleNotebook*>(data);
    if (notebook.save()) {
        notebook.exitCode_ = 0;
        dialogLoop().exit();
    }
}

void OracleNotebook::cancelPressed(Widget, XtPointer data, XtPointer) {
    static_cast<OracleNotebook*>(data)->exitCode_ = 0;
    dialogLoop().exit();
}

void OracleNotebook::applyPressed(Widget, XtPointer data, XtPointer) {
    ignoreOutcome(static_cast<OracleNotebook*>(data)->save());
}

void OracleNotebook::testPressed(Widget, XtPointer data, XtPointer) {
    auto& notebook = *static_cast<OracleNotebook*>(data);
    const TestReport report = testDataSource(notebook.state_, *notebook.request_, notebook.name(), notebook.dialog_);
    const auto title = static_cast<std::int32_t>(SetupCommonMessage::TestConnectTitle);
    if (report.saved != SaveOutcome::Saved) {
        notebook.save();
        return;
    }
    if (report.outcome == TestOutcome::Connected) {
        showMessage(notebook.dialog_, MessageKind::Information,
                    setupText(static_cast<std::int32_t>(SetupCommonMessage::TestConnectSucceeded)), title);
    } else if (report.outcome == TestOutcome::Failed && !report.errorText.empty()) {
        showMessage(notebook.dialog_, MessageKind::Error, report.errorText, title);
    }
}

void OracleNotebook::helpPressed(Widget, XtPointer data, XtPointer) {
    const auto& callback = *static_cast<Callback*>(data);
    ignoreOutcome(displayHelp(callback.notebook->request_->driverName, callback.topic));
}

void OracleNotebook::bulkPressed(Widget, XtPointer data, XtPointer) {
    const auto& callback = *static_cast<Callback*>(data);
    callback.notebook->bulkDialogs_->show(callback.operation);
}

} // namespace

int runOracleNotebook(void* parentWidget, SetupRequestPtr request, SetupAttributeList attributes) {
    const auto parent = static_cast<Widget>(parentWidget);
    if (parent == nullptr || XtDisplayOfObject(parent) == nullptr || !request) {
        return 1;
    }
    OracleNotebook notebook(std::move(request));
    if (!notebook.build(parent) || !notebook.fill(attributes.get())) {
        return 1;
    }
    attributes.reset();
    return notebook.run();
}

} // namespace vantorel
