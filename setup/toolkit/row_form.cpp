/*
 * Turns a range of ControlRow descriptions into the Motif widgets of one page and keeps them in
 * step with a DialogState. build makes the widgets, load copies the state's values to them, and
 * the changed callback then carries edits back through take. After an edit, either the owner's
 * change callback or the form's own applyRules settles which controls are sensitive. Callbacks
 * hold raw pointers to the Control records, so these and the RowForm must last as long as the
 * widgets can call. Password fields take a longer path, in which HeldSecret keeps the text and
 * decides what the field shows.
 */
#include "setup/toolkit/row_form.h"

#include "setup/toolkit/dialog_loop.h"

#include <Xm/ComboBox.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include <algorithm>

namespace vantorel {
namespace {

// The temporary string supplies the terminating null that a view may lack. The caller frees the
// result with XmStringFree.
XmString compound(std::string_view text) {
    return XmStringCreateLocalized(const_cast<char*>(std::string(text).c_str()));
}

// A fixed caption takes precedence over the catalog message.
std::string captionOf(const ControlRow& row) {
    return row.fixedCaption.empty() ? setupText(row.caption) : std::string(row.fixedCaption);
}

Widget captionLabel(Widget parent, const ControlRow& row) {
    const XmString text = compound(captionOf(row));
    const Widget label = XtVaCreateManagedWidget("caption", xmLabelWidgetClass, parent, XmNlabelString, text,
                                                 XmNalignment, XmALIGNMENT_BEGINNING, nullptr);
    XmStringFree(text);
    return label;
}

// A set member is labelled with its own name, so it needs no caption in the row; the other toggles
// use theirs.
Widget toggle(Widget parent, const ControlRow& row) {
    const XmString text = compound(row.kind == ControlKind::SetMember ? std::string(row.name) : captionOf(row));
    const Widget button = XtVaCreateManagedWidget(std::string(row.name).c_str(), xmToggleButtonWidgetClass, parent,
                                                  XmNlabelString, text, XmNalignment, XmALIGNMENT_BEGINNING, nullptr);
    XmStringFree(text);
    return button;
}

// The combo box copies its items, so the strings are freed once it exists. Up to ten items are
// visible without scrolling: 3 choices show 3, and 25 show 10.
Widget dropDown(Widget parent, const ControlRow& row) {
    std::vector<XmString> items;
    for (std::string_view choice : row.choices) {
        items.push_back(compound(choice));
    }
    const Widget list = XtVaCreateManagedWidget(std::string(row.name).c_str(), xmComboBoxWidgetClass, parent,
                                                XmNcomboBoxType, XmDROP_DOWN_LIST, XmNitems, items.data(), XmNitemCount,
                                                static_cast<int>(items.size()), XmNvisibleItemCount,
                                                static_cast<int>(std::min<std::size_t>(items.size(), 10)), nullptr);
    for (XmString item : items) {
        XmStringFree(item);
    }
    // The text part is created by the combo box itself, so it has to be looked up by name to lose
    // its margins.
    if (const Widget text = XtNameToWidget(list, "*Text")) {
        XtVaSetValues(text, XmNmarginWidth, 0, XmNmarginHeight, 0, nullptr);
    }
    return list;
}

Widget textField(Widget parent, const ControlRow& row) {
    return XtVaCreateManagedWidget(std::string(row.name).c_str(), xmTextFieldWidgetClass, parent, XmNmarginWidth, 0,
                                   XmNmarginHeight, 0, nullptr);
}

// Returns the text widget, whose parent is the scrolled window made around it; whoever places the
// field must place that parent. The argument array has exactly the six entries used, so a further
// resource needs a larger one.
Widget multiLine(Widget parent, const ControlRow& row) {
    Arg arguments[6];
    Cardinal count = 0;
    XtSetArg(arguments[count], XmNmarginWidth, 0), ++count;
    XtSetArg(arguments[count], XmNmarginHeight, 0), ++count;
    XtSetArg(arguments[count], XmNeditMode, XmMULTI_LINE_EDIT), ++count;
    // Word wrap takes effect only without horizontal scrolling, so this and the next resource
    // belong together.
    XtSetArg(arguments[count], XmNwordWrap, True), ++count;
    XtSetArg(arguments[count], XmNscrollHorizontal, False), ++count;
    // discardNewLine refuses edits in this field, and without this each refusal would ring the
    // bell.
    XtSetArg(arguments[count], XmNverifyBell, False), ++count;
    const Widget box = XmCreateScrolledText(parent, const_cast<char*>(std::string(row.name).c_str()), arguments, count);
    XtManageChild(box);
    return box;
}

/// Enter does not break the value of a multi-line field; a pasted text with line feeds among others does.
void discardNewLine(Widget, XtPointer, XtPointer call) {
    auto* const change = static_cast<XmTextVerifyCallbackStruct*>(call);
    // The test is for an insertion of exactly one line feed, so pasting a lone line feed is
    // refused too, while "a", line feed, "b" has length 3 and passes. A deletion may come with no
    // text, hence the null check.
    if (change->text != nullptr && change->text->length == 1 && change->text->ptr[0] == '\n') {
        change->doit = False;
    }
}

/// The frame, its title and the form inside it that holds the frame's rows.
Widget frame(Widget parent, const ControlRow& row, Widget& title) {
    const Widget box = XtVaCreateManagedWidget(std::string(row.name).c_str(), xmFrameWidgetClass, parent, nullptr);
    const XmString text = compound(captionOf(row));
    title = XtVaCreateManagedWidget("title", xmLabelWidgetClass, box, XmNlabelString, text, XmNchildType,
                                    XmFRAME_TITLE_CHILD, XmNalignment, XmALIGNMENT_BEGINNING, nullptr);
    XmStringFree(text);
    // The caller gets the inner form and reaches the frame itself as its parent.
    return XtVaCreateManagedWidget((std::string(row.name) + "Form").c_str(), xmFormWidgetClass, box, nullptr);
}

// Gives an empty string when nothing is selected. XmStringUnparse allocates the text, which is
// freed here; XtFree accepts null.
std::string selectedItem(Widget list) {
    XmString item = nullptr;
    XtVaGetValues(list, XmNselectedItem, &item, nullptr);
    char* const text = item != nullptr ? static_cast<char*>(XmStringUnparse(item, nullptr, XmCHARSET_TEXT,
                                                                            XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL))
                                       : nullptr;
    std::string value = text != nullptr ? text : "";
    XtFree(text);
    return value;
}

/// Shows the value as the list's item, added at the top when the list has none equal to it.
void selectValue(Widget list, std::string_view value) {
    // The item table still belongs to the list and must not be freed. The scan stops at the first
    // equal item. With items A, B, C the value B gives position 1, while D is not found, goes in
    // above A and is selected at position 0.
    const XmString item = compound(value);
    int count = 0;
    XmStringTable items = nullptr;
    XtVaGetValues(list, XmNitemCount, &count, XmNitems, &items, nullptr);
    int position = -1;
    for (int i = 0; i < count && position < 0; ++i) {
        position = XmStringCompare(items[i], item) ? i : -1;
    }
    if (position < 0) {
        // Positions for adding count from 1 and the selected position from 0, so the item added at
        // 1 is selected as 0.
        XmComboBoxAddItem(list, item, 1, False);
        position = 0;
    }
    XtVaSetValues(list, XmNselectedPosition, position, nullptr);
    XmStringFree(item);
}

// The flag has to match the widget's class, since Text and TextField have separate functions. Both
// return an allocated copy, which is freed here.
std::string textOf(Widget widget, bool multiLine) {
    char* const text = multiLine ? XmTextGetString(widget) : XmTextFieldGetString(widget);
    std::string value = text != nullptr ? text : "";
    XtFree(text);
    return value;
}

} // namespace

// All four edges are measured from the form's top left corner. Attaching right and bottom to the
// opposite side with a negated offset does this: left 10 and right 110 put the edges at 10 and
// 110, a width of 100, whatever the size of the form. The widget's parent must be a form.
void setControlRect(Widget widget, const ControlRect& rect) {
    XtVaSetValues(widget, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, static_cast<int>(rect.top),
                  XmNbottomAttachment, XmATTACH_OPPOSITE_FORM, XmNbottomOffset, -static_cast<int>(rect.bottom),
                  XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, static_cast<int>(rect.left), XmNrightAttachment,
                  XmATTACH_OPPOSITE_FORM, XmNrightOffset, -static_cast<int>(rect.right), nullptr);
}

// Takes the rows from first up to first + count, cut off at the end of the table: first 5 and
// count 4 in a table of 7 give rows 5 and 6. The form is returned unmanaged, and null means that a
// control could not be made.
Widget RowForm::build(Widget parent, const char* name, std::size_t first, std::size_t count) {
    const Widget form = XtVaCreateWidget(name, xmFormWidgetClass, parent, nullptr);
    if (form == nullptr) {
        return nullptr;
    }
    frames_.clear();
    for (std::size_t row = first; row < first + count && row < state_.rows().size(); ++row) {
        const std::string_view inFrame = state_.rows()[row].frame;
        const auto found = std::ranges::find(frames_, inFrame, &FrameForm::name);
        // A frame's row must come before the rows that name it. A row whose frame is not yet known
        // lands on the page itself.
        if (!addControl(inFrame.empty() || found == frames_.end() ? form : found->form, row)) {
            return nullptr;
        }
    }
    return form;
}

bool RowForm::addControl(Widget parent, std::size_t row) {
    const ControlRow& description = state_.rows()[row];
    // Allocated singly, because the widget callbacks keep its address while controls_ grows.
    auto control = std::make_unique<Control>();
    control->row = row;
    control->form = this;
    switch (description.kind) {
    case ControlKind::Label:
        control->caption = captionLabel(parent, description);
        break;
    case ControlKind::HelpButton: {
        const XmString text = compound(setupText(description.caption));
        control->field = XtVaCreateManagedWidget(std::string(description.name).c_str(), xmPushButtonWidgetClass, parent,
                                                 XmNlabelString, text, nullptr);
        XmStringFree(text);
        break;
    }
    case ControlKind::Toggle:
    case ControlKind::FlagBit:
    case ControlKind::SetMember:
        control->field = toggle(parent, description);
        XtAddCallback(control->field, XmNvalueChangedCallback, changed, control.get());
        break;
    case ControlKind::Frame: {
        const Widget inner = frame(parent, description, control->caption);
        // The frame widget is the field, so that it is placed and enabled like any other; the form
        // inside it is remembered for the rows that name this frame.
        control->field = XtParent(inner);
        frames_.push_back({description.name, inner});
        break;
    }
    case ControlKind::ValueChoice:
    case ControlKind::Choice:
        control->caption = captionLabel(parent, description);
        control->field = dropDown(parent, description);
        XtAddCallback(control->field, XmNselectionCallback, changed, control.get());
        break;
    case ControlKind::MultiLine:
        control->caption = captionLabel(parent, description);
        control->field = multiLine(parent, description);
        XtAddCallback(control->field, XmNmodifyVerifyCallback, discardNewLine, nullptr);
        XtAddCallback(control->field, XmNvalueChangedCallback, changed, control.get());
        break;
    case ControlKind::Password:
        // A password is a text field with a HeldSecret, and the presence of the secret is what
        // tells the two apart in the shared code below.
        control->secret = std::make_unique<HeldSecret>();
        [[fallthrough]];
    case ControlKind::Text:
        control->caption = captionLabel(parent, description);
        control->field = textField(parent, description);
        if (control->secret) {
            // This callback runs before the change and the next one after it, so by the time take
            // reads the secret it already includes the edit.
            XtAddCallback(control->field, XmNmodifyVerifyCallback, passwordChanging, control.get());
        }
        XtAddCallback(control->field, XmNvalueChangedCallback, changed, control.get());
        break;
    }
    // A label has no field and a help button no caption, so a row fails here when it has neither.
    if (control->caption == nullptr && control->field == nullptr) {
        return false;
    }
    // A frame's title is a child of the frame, which places it, so form attachments do not apply
    // to it.
    if (control->caption != nullptr && description.kind != ControlKind::Frame) {
        setControlRect(control->caption, description.captionRect);
    }
    if (control->field != nullptr) {
        // The form's direct child is the scrolled window around the text, and attachments work on
        // direct children alone.
        const Widget placed = description.kind == ControlKind::MultiLine ? XtParent(control->field) : control->field;
        setControlRect(placed, description.fieldRect);
    }
    controls_.push_back(std::move(control));
    return true;
}

// Setting a widget can fire changed. While loading_ is set, such a call still stores the value but
// applies no rules, which would otherwise run against a half-loaded page; they are applied once at
// the end.
void RowForm::load() {
    loading_ = true;
    for (const auto& control : controls_) {
        const ControlRow& row = state_.rows()[control->row];
        const std::string& value = state_.value(row.name);
        switch (row.kind) {
        case ControlKind::Toggle:
        case ControlKind::FlagBit:
        case ControlKind::SetMember:
            // Any value but "0" shows as on, an empty one included. The last argument keeps the
            // toggle's callback from firing, so the state keeps the value as it was.
            XmToggleButtonSetState(control->field, value != "0", False);
            break;
        case ControlKind::ValueChoice:
            selectValue(control->field, value);
            break;
        case ControlKind::Choice: {
            // An item that only a stored value names is added at the top.
            selectValue(control->field, state_.choiceItem(row.name));
            break;
        }
        case ControlKind::MultiLine:
            XmTextSetString(control->field, const_cast<char*>(value.c_str()));
            break;
        case ControlKind::Text:
        case ControlKind::Password:
            // Setting the string also goes through the verify callback, so a stored password
            // reaches its HeldSecret here in the same way as typed text.
            XmTextFieldSetString(control->field, const_cast<char*>(value.c_str()));
            break;
        default:
            break;
        }
    }
    loading_ = false;
    applyRules();
}

// Changes only how the widgets respond, not their values. An insensitive frame makes the controls
// inside it insensitive too, whatever their own rules say.
void RowForm::applyRules() {
    for (const auto& control : controls_) {
        const bool enabled = state_.isEnabled(state_.rows()[control->row].name);
        if (control->caption != nullptr) {
            XtSetSensitive(control->caption, enabled);
        }
        if (control->field != nullptr) {
            XtSetSensitive(control->field, enabled);
        }
    }
}

// Finds controls by row name; null stands both for an unknown name and for a label, which has no
// field. For a multi-line row this is the text widget, not the scrolled window.
Widget RowForm::field(std::string_view name) const {
    const auto found =
        std::ranges::find_if(controls_, [&](const auto& control) { return state_.rows()[control->row].name == name; });
    return found != controls_.end() ? (*found)->field : nullptr;
}

// The reverse of load for one control, with toggles stored as "1" or "0".
void RowForm::take(const Control& control) {
    const ControlRow& row = state_.rows()[control.row];
    switch (row.kind) {
    case ControlKind::Toggle:
    case ControlKind::FlagBit:
    case ControlKind::SetMember:
        state_.setValue(row.name, XmToggleButtonGetState(control.field) ? "1" : "0");
        break;
    case ControlKind::ValueChoice:
        state_.setValue(row.name, selectedItem(control.field));
        break;
    case ControlKind::Choice: {
        // By its text: a stored value may have added an item above the others.
        const std::string item = selectedItem(control.field);
        // Without a selection the state keeps its former choice; a ValueChoice, by contrast,
        // stores the empty string.
        if (!item.empty()) {
            state_.setValue(row.name, item);
        }
        break;
    }
    case ControlKind::Password:
        // Read from the secret and not from the field, which holds only the text that HeldSecret
        // gave out for display.
        state_.setValue(row.name, control.secret->text());
        break;
    case ControlKind::Text:
    case ControlKind::MultiLine:
        state_.setValue(row.name, textOf(control.field, row.kind == ControlKind::MultiLine));
        break;
    default:
        break;
    }
}

// The value is stored before anything else, so the rules see the new one. An owner's callback
// replaces the form's own pass and therefore has to apply this form's rules as well.
void RowForm::changed(Widget, XtPointer data, XtPointer) {
    const Control& control = *static_cast<Control*>(data);
    RowForm& form = *control.form;
    form.take(control);
    if (form.loading_) {
        return;
    }
    if (form.changeCallback_ != nullptr) {
        form.changeCallback_(form.changeData_);
    } else {
        form.applyRules();
    }
}

// Runs before the field changes. The range from startPos to endPos is replaced by the inserted
// text: with positions 1 to 3 selected, typing x takes two characters out and puts one in. A plain
// deletion arrives with an empty insertion.
void RowForm::passwordChanging(Widget, XtPointer data, XtPointer call) {
    auto* const change = static_cast<XmTextVerifyCallbackStruct*>(call);
    if (change->reason == XmCR_ACTIVATE) {
        return;
    }
    Control& control = *static_cast<Control*>(data);
    // The inserted text is bounded by its length, as it need not end in a null.
    const std::string_view inserted = change->text != nullptr && change->text->ptr != nullptr
                                          ? std::string_view(change->text->ptr, change->text->length)
                                          : std::string_view();
    std::string shown;
    if (!control.secret->change(static_cast<std::size_t>(change->startPos), static_cast<std::size_t>(change->endPos),
                                inserted, shown)) {
        // A refused edit leaves the field as it was, and since nothing changed, take is not called
        // for it.
        change->doit = False;
        return;
    }
    if (change->text != nullptr) {
        // Overwrites the insertion in place, so the field receives the display text instead of
        // what was typed. The buffer belongs to Motif and its length is not adjusted, so shown
        // must have as many characters as were inserted.
        std::ranges::copy(shown, change->text->ptr);
    }
}

} // namespace vantorel
