// Draws a small page of rows in a top-level shell, as a notebook would, and on OK prints what the dialog state
// holds and what the controls show, one "name=value" line each.

#include "setup/toolkit/dialog_loop.h"
#include "setup/toolkit/row_form.h"

#include <Xm/PushB.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include <array>
#include <cstdio>
#include <string>

namespace vantorel {

/// Opens the catalog that holds the captions; kept apart because the X headers define Status as a macro.
void openHostCatalog();

namespace {

constexpr std::array<std::string_view, 1> tnsGroup{"txtTns"};
constexpr std::array<std::string_view, 1> poolingGroup{"txtMaxPool"};

constexpr std::array rows{
    ControlRow{.kind = ControlKind::Text,
               .caption = 7328,
               .name = "txtHost",
               .captionRect = {10, 35, 5, 170},
               .fieldRect = {10, 35, 170, 425},
               .key = "HostName"},
    ControlRow{.kind = ControlKind::Text,
               .caption = 7324,
               .name = "txtTns",
               .captionRect = {40, 65, 5, 170},
               .fieldRect = {40, 65, 170, 425},
               .key = "TNSServerName"},
    ControlRow{.kind = ControlKind::Password,
               .caption = 7323,
               .name = "txtPassword",
               .captionRect = {70, 95, 5, 170},
               .fieldRect = {70, 95, 170, 425},
               .key = "TrustStorePassword"},
    ControlRow{.kind = ControlKind::Toggle,
               .caption = 24275,
               .name = "tgPooling",
               .fieldRect = {100, 125, 5, 425},
               .key = "Pooling",
               .defaultValue = "0"},
    ControlRow{.kind = ControlKind::Text,
               .caption = 24277,
               .name = "txtMaxPool",
               .captionRect = {130, 155, 5, 170},
               .fieldRect = {130, 155, 170, 425},
               .key = "MaxPoolSize",
               .defaultValue = "100"},
};

constexpr std::array rules{
    EnableRule{.watched = "txtHost", .condition = RuleCondition::TextEmpty, .dependents = tnsGroup},
    EnableRule{.watched = "tgPooling", .condition = RuleCondition::ToggleSet, .dependents = poolingGroup},
};

struct Host {
    DialogState state{rows, rules};
    RowForm form{state};
};

void report(Widget, XtPointer data, XtPointer) {
    Host& host = *static_cast<Host*>(data);
    for (const ControlRow& row : rows) {
        std::printf("%.*s=%s\n", static_cast<int>(row.name.size()), row.name.data(),
                    host.state.value(row.name).c_str());
        std::printf("enabled.%.*s=%d\n", static_cast<int>(row.name.size()), row.name.data(),
                    host.state.isEnabled(row.name) ? 1 : 0);
    }
    char* const shown = XmTextFieldGetString(host.form.field("txtPassword"));
    std::printf("shown.txtPassword=%s\n", shown);
    XtFree(shown);
    std::fflush(stdout);
    dialogLoop().exit();
}

/// A long text in the scrolled box; the host ends once the box has gone, however it was closed.
void showMessageBox(XtPointer data, XtIntervalId*) {
    std::string text;
    for (int line = 1; line <= 60; ++line) {
        text += "Row " + std::to_string(line) + " of the table does not match its description.\n";
    }
    motifMessageBox(static_cast<Widget>(data), text, "Messages");
    std::printf("closed=1\n");
    std::fflush(stdout);
    dialogLoop().exit();
}

} // namespace
} // namespace vantorel

int main(int argc, char** argv) {
    using namespace vantorel;
    openHostCatalog();
    XtAppContext context = nullptr;
    const Widget shell = XtVaAppInitialize(&context, "RowHost", nullptr, 0, &argc, argv, nullptr, XmNtitle, "RowHost",
                                           XmNwidth, 450, XmNheight, 220, nullptr);
    Host host;
    const Widget page = host.form.build(shell, "page", 0, rows.size());
    if (page == nullptr) {
        return 1;
    }
    const XmString caption = XmStringCreateLocalized(const_cast<char*>("OK"));
    const Widget ok = XtVaCreateManagedWidget("btnOk", xmPushButtonWidgetClass, page, XmNlabelString, caption, nullptr);
    XmStringFree(caption);
    setControlRect(ok, {180, 210, 345, 425});
    XtAddCallback(ok, XmNactivateCallback, report, &host);
    XtManageChild(page);
    host.form.load();
    XtRealizeWidget(shell);
    if (argc > 1 && std::string_view(argv[1]) == "--message-box") {
        XtAppAddTimeOut(context, 0, showMessageBox, shell);
    }
    dialogLoop().run(shell);
    return 0;
}
