#pragma once

// The dialog that each notebook is: its tabs drawn from its rows with the About page last, Test Connect, OK, Cancel
// and Apply beneath them, the Help and bulk buttons of its pages, run in the nested loop that keeps it modal. A
// notebook is its layout, and a few hooks where it does more.

// Ours before any X header, which defines Status as a macro.
#include "setup/common/connection_string.h"
#include "setup/common/dialog_actions.h"
#include "setup/common/help_display.h"
#include "setup/common/notebook_rows.h"
#include "setup/loader/setup_request.h"
#include "setup/toolkit/bulk_dialogs.h"
#include "setup/toolkit/row_form.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace vantorel {

struct HelpTopic {
    /// The Help button's widget name.
    std::string_view button;
    std::string_view topic;
};

struct NotebookLayout {
    const char* shellName = nullptr;
    const char* formName = nullptr;
    const char* notebookName = nullptr;
    std::int32_t title = 0;
    std::int16_t width = 0;
    std::int16_t maxWidth = 0;
    std::int16_t height = 0;
    ControlRect notebook;
    /// Test Connect, OK, Cancel and Apply.
    std::array<ControlRect, 4> buttons;
    std::span<const NotebookTab> tabs;
    std::span<const ControlRow> rows;
    std::span<const EnableRule> rules;
    std::span<const std::string_view> keyOrder;
    std::string_view nameField;
    std::span<const HelpTopic> helpTopics;
    /// The three bulk dialogs' help topics and title messages, in the order load, verify, export.
    std::array<std::string_view, 3> bulkTopics;
    std::array<std::int32_t, 3> bulkTitles{};
};

class NotebookDialog {
public:
    NotebookDialog(const NotebookLayout& layout, SetupRequestPtr request);
    /// The widgets go with the notebook, so that none is left whose callbacks would reach it.
    virtual ~NotebookDialog();

    NotebookDialog(const NotebookDialog&) = delete;
    NotebookDialog& operator=(const NotebookDialog&) = delete;

    /// Builds, fills and runs the dialog to its end. 0 after OK or Cancel, 1 when the parent has no display or the
    /// dialog could not be built or filled.
    int show(void* parentWidget, SetupAttributeList attributes);

protected:
    /// When the pages and buttons stand.
    virtual void built() {}
    /// Before the data source's attributes are taken, and after, before the pages show them.
    virtual void beforeFill() {}
    virtual void afterFill() {}
    /// After each application of the rules.
    virtual void rulesApplied() {}
    /// When the loop has ended, before the dialog goes.
    virtual void closing() {}

    DialogState& state() { return state_; }
    driverDSNName& request() { return *request_; }
    Widget shell() const { return shell_; }
    Widget dialog() const { return dialog_; }
    /// A control of any page, by name; null when none holds it.
    Widget find(std::string_view name) const;
    std::string name() const { return state_.value(layout_.nameField); }
    /// Saves under the name typed; false after its error was shown.
    bool save();
    void showError(std::int32_t message);
    /// Names the attribute whose value no line of the installer's files holds.
    void showTooLong();
    void showSecretTooLong();

private:
    struct Callback {
        NotebookDialog* notebook = nullptr;
        std::string_view topic;
        BulkOperation operation = BulkOperation::Load;
    };

    /// Shows why a save failed; false then.
    bool saved(SaveOutcome outcome);
    bool build(Widget parent);
    bool fill(const nd* attributes);
    Widget button(const char* name, std::int32_t caption, const ControlRect& rect, XtCallbackProc action);
    bool buildPages();
    void hookPageButtons();
    void applyAllRules();

    static void okPressed(Widget, XtPointer data, XtPointer);
    static void cancelPressed(Widget, XtPointer data, XtPointer);
    static void applyPressed(Widget, XtPointer data, XtPointer);
    static void testPressed(Widget, XtPointer data, XtPointer);
    static void helpPressed(Widget, XtPointer data, XtPointer);
    static void bulkPressed(Widget, XtPointer data, XtPointer);

    const NotebookLayout& layout_;
    SetupRequestPtr request_;
    DialogState state_;
    std::vector<std::unique_ptr<RowForm>> pages_;
    std::vector<std::unique_ptr<Callback>> callbacks_;
    BulkSettings bulk_;
    std::unique_ptr<BulkDialogs> bulkDialogs_;
    Widget shell_ = nullptr;
    Widget dialog_ = nullptr;
    Widget notebook_ = nullptr;
    int exitCode_ = 0;
};

} // namespace vantorel
