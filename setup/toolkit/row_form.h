#pragma once

// Draws the rows of a notebook page into a Motif form and keeps the controls and the dialog state in step: a change
// of a control goes into the state at once, and the rules are then applied to every control of the page.

#include "setup/common/dialog_state.h"
#include "setup/common/stored_secret.h"

#include <X11/Intrinsic.h>

#include <memory>
#include <vector>

namespace vantorel {

/// Places a widget in an absolute rectangle of its form, whatever the form's size.
void setControlRect(Widget widget, const ControlRect& rect);

class RowForm {
public:
    explicit RowForm(DialogState& state) : state_(state) {}

    /// The form that holds the rows [first, first + count) of the state; null when a widget could not be made.
    Widget build(Widget parent, const char* name, std::size_t first, std::size_t count);

    /// Shows the state's values and applies the rules.
    void load();
    void applyRules();

    /// The widget of a row, by name; null when this page does not hold it.
    Widget field(std::string_view name) const;
    /// Where the page's rows were drawn: every row's value changes go into the state, but the rules of all pages
    /// are applied by the callback that `onChange` names, when it is set.
    void onChange(void (*callback)(void*), void* data) {
        changeCallback_ = callback;
        changeData_ = data;
    }

private:
    struct Control {
        std::size_t row = 0;
        Widget caption = nullptr;
        Widget field = nullptr;
        std::unique_ptr<HeldSecret> secret;
        RowForm* form = nullptr;
    };

    bool addControl(Widget parent, std::size_t row);
    static void changed(Widget widget, XtPointer data, XtPointer call);
    static void passwordChanging(Widget widget, XtPointer data, XtPointer call);
    void take(const Control& control);

    struct FrameForm {
        std::string_view name;
        Widget form = nullptr;
    };

    DialogState& state_;
    /// The inner forms of the frames of the page being built.
    std::vector<FrameForm> frames_;
    /// Starts empty for each form and grows as its rows are drawn.
    std::vector<std::unique_ptr<Control>> controls_;
    bool loading_ = false;
    void (*changeCallback_)(void*) = nullptr;
    void* changeData_ = nullptr;
};

} // namespace vantorel
