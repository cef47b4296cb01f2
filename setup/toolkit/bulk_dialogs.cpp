#include "setup/toolkit/bulk_dialogs.h"

#include "setup/common/help_display.h"
#include "setup/common/messages.h"
#include "setup/toolkit/dialog_loop.h"
#include "setup/toolkit/row_form.h"
#include "support/text/decimal.h"

#include <Xm/ComboBox.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/MessageB.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

namespace vantorel {
namespace {

enum class BulkField : std::uint8_t {
    Table,
    DataFile,
    ConfigurationFile,
    LogFile,
    DiscardFile,
    ErrorTolerance,
    WarningTolerance,
    LoadStart,
    LoadCount,
    ReadBufferSize,
    CodePage,
};

struct FieldRow {
    BulkField field;
    std::int32_t caption;
};

constexpr std::array loadFields{
    FieldRow{BulkField::Table, 24320},
    FieldRow{BulkField::DataFile, 24321},
    FieldRow{BulkField::ConfigurationFile, 24322},
    FieldRow{BulkField::LogFile, 24323},
    FieldRow{BulkField::DiscardFile, 24324},
    FieldRow{BulkField::ErrorTolerance, 24325},
    FieldRow{BulkField::WarningTolerance, 24326},
    FieldRow{BulkField::LoadStart, 24327},
    FieldRow{BulkField::LoadCount, 24328},
    FieldRow{BulkField::ReadBufferSize, 24329},
};
constexpr std::array verifyFields{FieldRow{BulkField::Table, 24320}, FieldRow{BulkField::ConfigurationFile, 24322}};
constexpr std::array exportFields{
    FieldRow{BulkField::Table, 24320},
    FieldRow{BulkField::DataFile, 24339},
    FieldRow{BulkField::LogFile, 24323},
    FieldRow{BulkField::ErrorTolerance, 24325},
    FieldRow{BulkField::WarningTolerance, 24326},
    FieldRow{BulkField::CodePage, 24340},
};

struct OperationRows {
    const char* name;
    std::int32_t okCaption;
    std::span<const FieldRow> fields;
    /// Shown after success.
    std::int32_t done;
};

constexpr std::array<OperationRows, 3> operations{{
    {"loadTable", 24317, loadFields, 24341},
    {"verifyData", 24318, verifyFields, 24343},
    {"exportTable", 24319, exportFields, 24342},
}};

constexpr std::array<std::string_view, 81> codePages{
    "2026 - Big5",
    "18 - euc-jp",
    "38 - euc-kr",
    "2025 - gb2312",
    "113 - GBK",
    "2085 - hz-gb-2312",
    "2028 - IBM037",
    "2030 - IBM273",
    "2033 - IBM277",
    "2034 - IBM278",
    "2035 - IBM280",
    "2037 - IBM284",
    "2038 - IBM285",
    "2039 - IBM290",
    "2040 - IBM297",
    "2041 - IBM420",
    "2043 - IBM424",
    "2011 - IBM437",
    "2044 - IBM500",
    "2087 - IBM775",
    "2009 - IBM850",
    "2010 - IBM852",
    "2046 - IBM855",
    "2047 - IBM857",
    "2089 - IBM00858",
    "2048 - IBM860",
    "2049 - IBM861",
    "2000000862 - IBM862",
    "2050 - IBM863",
    "2051 - IBM864",
    "2052 - IBM865",
    "2086 - IBM866",
    "2054 - IBM869",
    "2055 - IBM870",
    "2056 - IBM871",
    "2000000939 - IBM-939",
    "2000000943 - IBM-943_P14A-2000",
    "2063 - IBM1026",
    "2091 - IBM01140",
    "2092 - IBM01141",
    "2093 - IBM01142",
    "2094 - IBM01143",
    "2095 - IBM01144",
    "2096 - IBM01145",
    "2097 - IBM01146",
    "2098 - IBM01147",
    "2099 - IBM01148",
    "2100 - IBM01149",
    "2000000930 - IBM-4396",
    "2000005026 - IBM-5026",
    "2000000939 - IBM-5035",
    "39 - iso-2022-jp",
    "37 - iso-2022-kr",
    "4 - iso-8859-1",
    "5 - iso-8859-2",
    "6 - iso-8859-3",
    "7 - iso-8859-4",
    "8 - iso-8859-5",
    "10 - iso-8859-7",
    "11 - iso-8859-8",
    "12 - iso-8859-9",
    "109 - iso-8859-13",
    "111 - iso-8859-15",
    "2084 - koi8-r",
    "2000000036 - KS_C_5601",
    "2027 - MACINTOSH",
    "17 - Shift_JIS",
    "3 - us-ascii",
    "1013 - UTF-16BE",
    "1014 - UTF-16LE",
    "106 - UTF-8",
    "2000000038 - windows-874",
    "2250 - windows-1250",
    "2251 - windows-1251",
    "2252 - windows-1252",
    "2253 - windows-1253",
    "2254 - windows-1254",
    "2255 - windows-1255",
    "2256 - windows-1256",
    "2257 - windows-1257",
    "2258 - windows-1258",
};

constexpr std::int16_t rowHeight = 30;
constexpr std::int16_t captionRight = 175;
constexpr std::int16_t fieldRight = 440;
constexpr Dimension buttonRowHeight = 70;

XmString compound(std::string_view text) {
    return XmStringCreateLocalized(const_cast<char*>(std::string(text).c_str()));
}

template <typename Number>
bool parseNumber(std::string_view text, Number& number) {
    Number parsed{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return false;
    }
    number = parsed;
    return true;
}

} // namespace

struct BulkDialogs::Dialog {
    struct Field {
        BulkField field;
        Widget widget = nullptr;
        Dialog* dialog = nullptr;
    };

    BulkDialogs* owner = nullptr;
    BulkOperation operation = BulkOperation::Load;
    Widget widget = nullptr;
    std::vector<std::unique_ptr<Field>> fields;
    /// While the fields are being set from the settings, their changes are no edits of the user.
    bool showing = false;
    std::string driverName;
    std::string helpTopic;

    Widget fieldOf(BulkField field) const {
        const auto found = std::ranges::find_if(fields, [&](const auto& entry) { return entry->field == field; });
        return found != fields.end() ? (*found)->widget : nullptr;
    }

    void setText(BulkField field, const std::string& text) {
        if (const Widget shown = fieldOf(field)) {
            XmTextFieldSetString(shown, const_cast<char*>(text.c_str()));
        }
    }

    std::string textOf(BulkField field) const;
    void show();
    void take(const Field& field);
    void run();
};

std::string BulkDialogs::Dialog::textOf(BulkField field) const {
    const BulkSettings& s = owner->settings_;
    switch (field) {
    case BulkField::Table:
        return s.tableName;
    case BulkField::DataFile:
        return s.dataFile;
    case BulkField::ConfigurationFile:
        return s.configurationFile;
    case BulkField::LogFile:
        return s.logFile;
    case BulkField::DiscardFile:
        return s.discardFile;
    case BulkField::ErrorTolerance:
        return std::to_string(s.errorTolerance);
    case BulkField::WarningTolerance:
        return std::to_string(s.warningTolerance);
    case BulkField::LoadStart:
        return std::to_string(s.loadStart);
    case BulkField::LoadCount:
        return std::to_string(s.loadCount);
    case BulkField::ReadBufferSize:
        return std::to_string(s.readBufferSize);
    case BulkField::CodePage:
        return std::to_string(s.codePage);
    }
    return {};
}

void BulkDialogs::Dialog::show() {
    showing = true;
    for (const auto& field : fields) {
        if (field->field == BulkField::CodePage) {
            const std::string code = textOf(BulkField::CodePage);
            const auto found = std::ranges::find_if(
                codePages, [&](std::string_view item) { return item.substr(0, item.find(' ')) == code; });
            XtVaSetValues(field->widget, XmNselectedPosition,
                          found != codePages.end() ? static_cast<int>(found - codePages.begin()) : 0, nullptr);
        } else {
            setText(field->field, textOf(field->field));
        }
    }
    showing = false;
    XtManageChild(widget);
}

void BulkDialogs::Dialog::take(const Field& field) {
    BulkSettings& s = owner->settings_;
    std::string text;
    if (field.field == BulkField::CodePage) {
        int position = 0;
        XtVaGetValues(field.widget, XmNselectedPosition, &position, nullptr);
        if (position >= 0 && static_cast<std::size_t>(position) < codePages.size()) {
            const std::string_view item = codePages[static_cast<std::size_t>(position)];
            ignoreOutcome(parseNumber(item.substr(0, item.find(' ')), s.codePage));
        }
        return;
    }
    char* const typed = XmTextFieldGetString(field.widget);
    text = typed != nullptr ? typed : "";
    XtFree(typed);
    switch (field.field) {
    case BulkField::Table:
        s.tableName = text;
        break;
    case BulkField::DataFile:
        if (!showing) {
            setBulkDataFile(s, text);
            showing = true;
            setText(BulkField::ConfigurationFile, s.configurationFile);
            setText(BulkField::LogFile, s.logFile);
            showing = false;
        }
        s.dataFile = text;
        break;
    case BulkField::ConfigurationFile:
        s.configurationFile = text;
        s.configurationEdited = s.configurationEdited || !showing;
        break;
    case BulkField::LogFile:
        s.logFile = text;
        s.logEdited = s.logEdited || !showing;
        break;
    case BulkField::DiscardFile:
        s.discardFile = text;
        break;
    case BulkField::ErrorTolerance:
        ignoreOutcome(parseNumber(text, s.errorTolerance));
        break;
    case BulkField::WarningTolerance:
        ignoreOutcome(parseNumber(text, s.warningTolerance));
        break;
    case BulkField::LoadStart:
        ignoreOutcome(parseNumber(text, s.loadStart));
        break;
    case BulkField::LoadCount:
        ignoreOutcome(parseNumber(text, s.loadCount));
        break;
    case BulkField::ReadBufferSize:
        ignoreOutcome(parseNumber(text, s.readBufferSize));
        break;
    case BulkField::CodePage:
        break;
    }
}

void BulkDialogs::Dialog::run() {
    const OperationRows& rows = operations[static_cast<std::size_t>(operation)];
    std::string connection;
    if (!owner->source_.connectionString(connection)) {
        return;
    }
    const BulkOutcome outcome =
        runBulkOperation(operation, owner->settings_, connection, owner->source_.driverLibraryPath);
    std::ranges::fill(connection, '\0');
    const Widget parent = owner->parent_;
    if (!outcome.connected) {
        // As Test Connect shows a failed connection.
        if (!outcome.connectionError.empty()) {
            showMessage(parent, MessageKind::Error, outcome.connectionError,
                        static_cast<std::int32_t>(SetupCommonMessage::TestConnectTitle));
        }
        return;
    }
    if (outcome.result == 0 || outcome.result == 1) {
        std::string text;
        for (const std::string& line : outcome.messages) {
            text.append(text.empty() ? "" : "\n").append(line);
        }
        motifMessageBox(parent, text.empty() ? setupText(rows.done) : text, setupText(rows.okCaption));
    }
    if (outcome.showsDiagnostics) {
        motifMessageBox(parent, outcome.diagnostics, "Messages");
    }
}

namespace {

void fieldChanged(Widget, XtPointer data, XtPointer) {
    auto* const field = static_cast<BulkDialogs::Dialog::Field*>(data);
    field->dialog->take(*field);
}

void okPressed(Widget, XtPointer data, XtPointer) {
    auto* const dialog = static_cast<BulkDialogs::Dialog*>(data);
    XtUnmanageChild(dialog->widget);
    dialog->run();
}

void closed(Widget, XtPointer data, XtPointer) {
    XtUnmanageChild(static_cast<BulkDialogs::Dialog*>(data)->widget);
}

void helpPressed(Widget, XtPointer data, XtPointer) {
    const auto* const dialog = static_cast<const BulkDialogs::Dialog*>(data);
    ignoreOutcome(displayHelp(dialog->driverName, dialog->helpTopic));
}

Widget caption(Widget form, std::int32_t message, std::int16_t top) {
    const XmString text = compound(setupText(message));
    const Widget label = XtVaCreateManagedWidget("caption", xmLabelWidgetClass, form, XmNlabelString, text,
                                                 XmNalignment, XmALIGNMENT_BEGINNING, nullptr);
    XmStringFree(text);
    setControlRect(label, {top, static_cast<std::int16_t>(top + 25), 5, captionRight});
    return label;
}

Widget codePageList(Widget form) {
    std::vector<XmString> items;
    for (std::string_view item : codePages) {
        items.push_back(compound(item));
    }
    const Widget list = XtVaCreateManagedWidget("codePages", xmComboBoxWidgetClass, form, XmNcomboBoxType,
                                                XmDROP_DOWN_LIST, XmNitems, items.data(), XmNitemCount,
                                                static_cast<int>(items.size()), XmNvisibleItemCount, 10, nullptr);
    for (XmString item : items) {
        XmStringFree(item);
    }
    if (const Widget text = XtNameToWidget(list, "*Text")) {
        XtVaSetValues(text, XmNmarginWidth, 0, XmNmarginHeight, 0, nullptr);
    }
    return list;
}

Widget buildDialog(Widget parent, BulkDialogs::Dialog& dialog, const OperationRows& rows, std::int32_t title) {
    const XmString ok = compound(setupText(rows.okCaption));
    const XmString cancel = compound(setupText(static_cast<std::int32_t>(SetupCommonMessage::CancelCaption)));
    const XmString help = compound(setupText(static_cast<std::int32_t>(SetupCommonMessage::HelpCaption)));
    const XmString heading = compound(setupText(title));
    // A template dialog makes only the buttons whose captions it is created with.
    Arg arguments[6];
    Cardinal count = 0;
    XtSetArg(arguments[count], XmNdialogStyle, XmDIALOG_FULL_APPLICATION_MODAL), ++count;
    XtSetArg(arguments[count], XmNokLabelString, ok), ++count;
    XtSetArg(arguments[count], XmNcancelLabelString, cancel), ++count;
    XtSetArg(arguments[count], XmNhelpLabelString, help), ++count;
    XtSetArg(arguments[count], XmNdialogTitle, heading), ++count;
    XtSetArg(arguments[count], XmNautoUnmanage, False), ++count;
    const Widget widget = XmCreateTemplateDialog(parent, const_cast<char*>(rows.name), arguments, count);
    XmStringFree(ok);
    XmStringFree(cancel);
    XmStringFree(help);
    XmStringFree(heading);
    const auto height = static_cast<Dimension>(rowHeight * (rows.fields.size() + 1) + 10);
    const Widget form =
        XtVaCreateManagedWidget("form", xmFormWidgetClass, widget, XmNwidth, 450, XmNheight, height, nullptr);
    // The form's rows are placed against its edges and give it no size of its own; the dialog keeps room for its
    // buttons beneath.
    XtVaSetValues(widget, XmNwidth, 470, XmNheight, static_cast<Dimension>(height + buttonRowHeight), nullptr);
    for (std::size_t i = 0; i < rows.fields.size(); ++i) {
        const auto top = static_cast<std::int16_t>(5 + rowHeight * i);
        const FieldRow& row = rows.fields[i];
        caption(form, row.caption, top);
        auto field = std::make_unique<BulkDialogs::Dialog::Field>();
        field->field = row.field;
        field->dialog = &dialog;
        if (row.field == BulkField::CodePage) {
            field->widget = codePageList(form);
            XtAddCallback(field->widget, XmNselectionCallback, fieldChanged, field.get());
            setControlRect(field->widget, {top, static_cast<std::int16_t>(top + 30), captionRight, fieldRight});
        } else {
            const std::string name = "field" + std::to_string(i);
            field->widget = XtVaCreateManagedWidget(name.c_str(), xmTextFieldWidgetClass, form, XmNmarginWidth, 0,
                                                    XmNmarginHeight, 0, nullptr);
            XtAddCallback(field->widget, XmNvalueChangedCallback, fieldChanged, field.get());
            setControlRect(field->widget, {top, static_cast<std::int16_t>(top + 25), captionRight, fieldRight});
        }
        dialog.fields.push_back(std::move(field));
    }
    XtAddCallback(widget, XmNokCallback, okPressed, &dialog);
    XtAddCallback(widget, XmNcancelCallback, closed, &dialog);
    XtAddCallback(widget, XmNhelpCallback, helpPressed, &dialog);
    onWindowClose(XtParent(widget), closed, &dialog);
    return widget;
}

} // namespace

BulkDialogs::BulkDialogs(Widget parent, BulkSettings& settings, BulkDialogSource source)
    : parent_(parent), settings_(settings), source_(std::move(source)) {}

BulkDialogs::~BulkDialogs() {
    for (auto& dialog : dialogs_) {
        if (dialog && dialog->widget != nullptr) {
            XtDestroyWidget(XtParent(dialog->widget));
        }
    }
}

void BulkDialogs::show(BulkOperation operation) {
    const auto index = static_cast<std::size_t>(operation);
    if (!dialogs_[index]) {
        auto dialog = std::make_unique<Dialog>();
        dialog->owner = this;
        dialog->operation = operation;
        dialog->driverName = source_.driverName;
        dialog->helpTopic = source_.helpTopics[index];
        dialog->widget = buildDialog(parent_, *dialog, operations[index], source_.titles[index]);
        dialogs_[index] = std::move(dialog);
    }
    dialogs_[index]->show();
}

} // namespace vantorel
