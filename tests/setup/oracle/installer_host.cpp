// Plays the installer's part: makes the top-level widget that a setup dialog takes as its window, asks the installer
// library to add or configure a data source (which calls the driver's ConfigDSN), and prints "result=1" or
// "result=0" when it returns. While the dialog runs, it answers questions on standard input about the widgets that it
// shows, so that a test can find where to click and read what is shown:
//   where NAME      -> "where NAME X Y WIDTH HEIGHT" in screen coordinates, or "none NAME"
//   sensitive NAME  -> "sensitive NAME 1" or "... 0"
//   text NAME       -> "text NAME VALUE": a text field's value or a label's caption
//   page NAME       -> turns the notebook to the page whose form has that name
//   clipped TITLE   -> "clipped TITLE " and, for each caption (label, toggle or button) of the shown window of that
//                      title whose text is wider than the caption, "|NAME:WIDTH<NEEDED:TEXT"; or "none TITLE "
// A NAME is a widget name; the last widget of that name that is shown counts, so a message dialog's "OK" is found.
// Usage: installer_host add|configure DRIVER ATTRIBUTE..., or installer_host file DRIVER FILE ATTRIBUTE...
// As an application of its own machine: installer_host connect DSN USER PASSWORD connects through the driver manager
// and prints "connected=1", or "connected=0" and the first diagnostic.

// The widget records, for the popups of each widget; the intrinsics first, which the records build on.
#include <X11/IntrinsicP.h>

#include <X11/CoreP.h>
#include <X11/StringDefs.h>
#include <Xm/Label.h>
#include <Xm/LabelG.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>
#include <odbcinst.h>
#include <sqlext.h>

#include <dlfcn.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

Widget topLevel = nullptr;

bool viewable(Widget widget) {
    XWindowAttributes attributes{};
    return XtIsRealized(widget) && XGetWindowAttributes(XtDisplay(widget), XtWindow(widget), &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

Widget findShown(Widget root, const std::string& name, Widget found = nullptr) {
    // Gadgets have neither a window nor popups of their own; they are shown in their parent's.
    if (!XtIsRectObj(root)) {
        return found;
    }
    if (!XtIsWidget(root)) {
        return name == XtName(root) && XtIsManaged(root) && viewable(XtParent(root)) ? root : found;
    }
    if (name == XtName(root) && viewable(root)) {
        found = root;
    }
    if (XtIsComposite(root)) {
        WidgetList children = nullptr;
        Cardinal count = 0;
        XtVaGetValues(root, XtNchildren, &children, XtNnumChildren, &count, nullptr);
        for (Cardinal i = 0; i < count; ++i) {
            found = findShown(children[i], name, found);
        }
    }
    for (Cardinal i = 0; i < root->core.num_popups; ++i) {
        found = findShown(root->core.popup_list[i], name, found);
    }
    return found;
}

bool isLabel(Widget widget) {
    return XmIsLabel(widget) || XmIsLabelGadget(widget);
}

std::string textOf(Widget widget);

/// The captions under the widget, on every page of a notebook, that show less than their whole text, as the
/// caption's own size request measures it.
void findClipped(Widget root, std::string& found) {
    // A shell is popped up, not managed.
    if (!XtIsRectObj(root) || (!XtIsShell(root) && !XtIsManaged(root))) {
        return;
    }
    if (isLabel(root)) {
        XtWidgetGeometry wanted{};
        XtQueryGeometry(root, nullptr, &wanted);
        Dimension width = 0;
        XtVaGetValues(root, XmNwidth, &width, nullptr);
        // A caption without text has nothing to lose.
        if ((wanted.request_mode & CWWidth) != 0 && wanted.width > width &&
            textOf(root).find_first_not_of(' ') != std::string::npos) {
            found += "|" + std::string(XtName(root)) + ":" + std::to_string(width) + "<" +
                     std::to_string(wanted.width) + ":" + textOf(root);
        }
    }
    if (XtIsComposite(root)) {
        WidgetList children = nullptr;
        Cardinal count = 0;
        XtVaGetValues(root, XtNchildren, &children, XtNnumChildren, &count, nullptr);
        for (Cardinal i = 0; i < count; ++i) {
            findClipped(children[i], found);
        }
    }
}

/// The shown shell whose window has the title, searched among the popups of the widget and of its descendants.
Widget findShell(Widget root, const std::string& title) {
    if (XtIsShell(root) && XtIsRealized(root) && viewable(root)) {
        char* name = nullptr;
        if (XFetchName(XtDisplay(root), XtWindow(root), &name) != 0 && name != nullptr) {
            const bool matches = title == name;
            XFree(name);
            if (matches) {
                return root;
            }
        }
    }
    for (Cardinal i = 0; i < root->core.num_popups; ++i) {
        if (const Widget found = findShell(root->core.popup_list[i], title)) {
            return found;
        }
    }
    if (XtIsComposite(root)) {
        WidgetList children = nullptr;
        Cardinal count = 0;
        XtVaGetValues(root, XtNchildren, &children, XtNnumChildren, &count, nullptr);
        for (Cardinal i = 0; i < count; ++i) {
            if (XtIsWidget(children[i])) {
                if (const Widget found = findShell(children[i], title)) {
                    return found;
                }
            }
        }
    }
    return nullptr;
}

std::string textOf(Widget widget) {
    if (XmIsTextField(widget)) {
        char* const value = XmTextFieldGetString(widget);
        std::string text = value != nullptr ? value : "";
        XtFree(value);
        return text;
    }
    if (XmIsText(widget)) {
        char* const value = XmTextGetString(widget);
        std::string text = value != nullptr ? value : "";
        XtFree(value);
        return text;
    }
    XmString label = nullptr;
    XtVaGetValues(widget, XmNlabelString, &label, nullptr);
    // A line break of the caption reads as a line feed, which is answered as a blank.
    static const XmParseMapping lineBreak = [] {
        Arg arguments[4];
        Cardinal count = 0;
        XtSetArg(arguments[count], XmNincludeStatus, XmINSERT), ++count;
        XtSetArg(arguments[count], XmNsubstitute, XmStringSeparatorCreate()), ++count;
        XtSetArg(arguments[count], XmNpattern, const_cast<char*>("\n")), ++count;
        XtSetArg(arguments[count], XmNpatternType, XmCHARSET_TEXT), ++count;
        return XmParseMappingCreate(arguments, count);
    }();
    XmParseTable table = const_cast<XmParseTable>(&lineBreak);
    char* const value = label != nullptr ? static_cast<char*>(XmStringUnparse(label, nullptr, XmCHARSET_TEXT,
                                                                              XmCHARSET_TEXT, table, 1, XmOUTPUT_ALL))
                                         : nullptr;
    std::string text = value != nullptr ? value : "";
    XtFree(value);
    XmStringFree(label);
    for (char& character : text) {
        character = character == '\n' ? ' ' : character;
    }
    return text;
}

void answer(XtPointer, int* source, XtInputId* input) {
    std::string line;
    char character = 0;
    ssize_t got = 0;
    while ((got = read(*source, &character, 1)) == 1 && character != '\n') {
        line += character;
    }
    if (got <= 0 && line.empty()) {
        // The test has no more questions.
        XtRemoveInput(*input);
        return;
    }
    const std::size_t blank = line.find(' ');
    const std::string question = line.substr(0, blank);
    const std::string name = blank == std::string::npos ? "" : line.substr(blank + 1);
    if (question == "clipped") {
        const Widget shell = findShell(topLevel, name);
        std::string found;
        if (shell != nullptr) {
            findClipped(shell, found);
        }
        std::printf("%s %s %s\n", shell != nullptr ? "clipped" : "none", name.c_str(), found.c_str());
        std::fflush(stdout);
        return;
    }
    const Widget widget = findShown(topLevel, name);
    if (widget == nullptr) {
        std::printf("none %s\n", name.c_str());
    } else if (question == "where") {
        Position x = 0;
        Position y = 0;
        Dimension width = 0;
        Dimension height = 0;
        XtVaGetValues(widget, XmNwidth, &width, XmNheight, &height, nullptr);
        if (XtIsWidget(widget)) {
            XtTranslateCoords(widget, 0, 0, &x, &y);
        } else {
            Position left = 0;
            Position top = 0;
            XtVaGetValues(widget, XmNx, &left, XmNy, &top, nullptr);
            XtTranslateCoords(XtParent(widget), left, top, &x, &y);
        }
        std::printf("where %s %d %d %d %d\n", name.c_str(), x, y, width, height);
    } else if (question == "page") {
        // Turns the notebook to a page, as its tab would; the tabs that do not fit are behind its scroller.
        int page = 0;
        XtVaGetValues(widget, XmNpageNumber, &page, nullptr);
        XtVaSetValues(XtParent(widget), XmNcurrentPageNumber, page, nullptr);
        std::printf("page %s %d\n", name.c_str(), page);
    } else if (question == "sensitive") {
        std::printf("sensitive %s %d\n", name.c_str(), XtIsSensitive(widget) ? 1 : 0);
    } else {
        std::printf("text %s %s\n", name.c_str(), textOf(widget).c_str());
    }
    std::fflush(stdout);
}

} // namespace

int connectTo(char** argv) {
    SQLHENV environment = SQL_NULL_HENV;
    SQLHDBC connection = SQL_NULL_HDBC;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment);
    SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection);
    const auto text = [](char* value) { return reinterpret_cast<SQLCHAR*>(value); };
    const SQLRETURN result =
        SQLConnect(connection, text(argv[2]), SQL_NTS, text(argv[3]), SQL_NTS, text(argv[4]), SQL_NTS);
    const bool connected = result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO;
    std::printf("connected=%d\n", connected ? 1 : 0);
    if (connected) {
        SQLDisconnect(connection);
    } else {
        SQLCHAR state[6] = {};
        SQLCHAR message[SQL_MAX_MESSAGE_LENGTH] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (SQLGetDiagRec(SQL_HANDLE_DBC, connection, 1, state, &native, message, sizeof message, &length) ==
            SQL_SUCCESS) {
            std::printf("error=%s\n", reinterpret_cast<const char*>(message));
        }
    }
    SQLFreeHandle(SQL_HANDLE_DBC, connection);
    SQLFreeHandle(SQL_HANDLE_ENV, environment);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 5 && std::string_view(argv[1]) == "connect") {
        return connectTo(argv);
    }
    XtAppContext context = nullptr;
    topLevel = XtVaAppInitialize(&context, "InstallerHost", nullptr, 0, &argc, argv, nullptr, XmNwidth, 10, XmNheight,
                                 10, XmNmappedWhenManaged, False, nullptr);
    if (argc < 3) {
        return 2;
    }
    const std::string request = argv[1];
    // "file DRIVER FILE ATTRIBUTE...": the driver's own ConfigFileDSN, as a file data source is made.
    const int firstAttribute = request == "file" ? 4 : 3;
    std::string attributes;
    for (int i = firstAttribute; i < argc; ++i) {
        attributes.append(argv[i]).push_back('\0');
    }
    attributes.push_back('\0');
    XtRealizeWidget(topLevel);
    XtAppAddInput(context, STDIN_FILENO, reinterpret_cast<XtPointer>(XtInputReadMask), answer, nullptr);
    BOOL done = FALSE;
    if (request == "file" && argc > 3) {
        char setup[1024] = {};
        SQLGetPrivateProfileString(argv[2], "Setup", "", setup, sizeof setup, "odbcinst.ini");
        using ConfigFileDsn = BOOL (*)(HWND, WORD, LPCSTR, LPCSTR, LPCSTR);
        void* const library = dlopen(setup, RTLD_NOW);
        const auto configure =
            library != nullptr ? reinterpret_cast<ConfigFileDsn>(dlsym(library, "ConfigFileDSN")) : nullptr;
        done = configure != nullptr &&
               configure(reinterpret_cast<HWND>(topLevel), ODBC_ADD_DSN, argv[2], attributes.data(), argv[3]);
    } else {
        done = SQLConfigDataSource(reinterpret_cast<HWND>(topLevel), request == "add" ? ODBC_ADD_DSN : ODBC_CONFIG_DSN,
                                   argv[2], attributes.data());
    }
    for (WORD record = 1; !done && record <= 8; ++record) {
        DWORD code = 0;
        char message[SQL_MAX_MESSAGE_LENGTH] = {};
        WORD length = 0;
        if (SQLInstallerError(record, &code, message, sizeof message, &length) != SQL_SUCCESS) {
            break;
        }
        std::printf("error=%s\n", message);
    }
    std::printf("result=%d\n", done ? 1 : 0);
    std::fflush(stdout);
    return 0;
}
