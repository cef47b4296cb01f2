#include "setup/toolkit/about_page.h"

#include "setup/toolkit/dialog_loop.h"
#include "setup/toolkit/row_form.h"
#include "support/os/file.h"

#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/Xm.h>
#include <Xm/XpmP.h>

#include <array>
#include <ctime>
#include <dlfcn.h>
#include <string>

namespace vantorel {
namespace {

enum class AboutMessage : std::int32_t {
    Company = 7302,
    AddressLine1 = 7300,
    AddressLine2 = 7301,
    DateCaption = 7304,
    SizeCaption = 7305,
    FileCaption = 7306,
    VersionCaption = 7307,
};

// Four quarters of one plain icon: a blue disc behind a white plug, drawn top to bottom.
const char* const iconTop[] = {"32 32 3 1",
                               "  c None",
                               ". c #2A5DB0",
                               "o c #FFFFFF",
                               "                                ",
                               "                                ",
                               "           ..........           ",
                               "        ................        ",
                               "      ....................      ",
                               "     ......................     ",
                               "    ........................    ",
                               "   ..........................   ",
                               "   .........oo....oo.........   ",
                               "  ..........oo....oo..........  ",
                               "  ..........oo....oo..........  ",
                               " ...........oo....oo........... ",
                               " ...........oo....oo........... ",
                               " ...........oo....oo........... ",
                               " ...........oo....oo........... ",
                               "............oo....oo............",
                               "..........oooooooooooo..........",
                               "..........oooooooooooo..........",
                               "..........oooooooooooo..........",
                               "..........oooooooooooo..........",
                               "..........oooooooooooo..........",
                               "..........oooooooooooo..........",
                               "...........oooooooooo...........",
                               "............oooooooo............",
                               ".............oooooo.............",
                               "..............oooo..............",
                               "..............oooo..............",
                               "..............oooo..............",
                               "..............oooo..............",
                               "..............oooo..............",
                               "..............oooo..............",
                               "..............oooo.............."};
const char* const iconUpper[] = {"32 32 2 1",
                                 "  c None",
                                 ". c #2A5DB0",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................"};
const char* const iconLower[] = {"32 32 3 1",
                                 "  c None",
                                 ". c #2A5DB0",
                                 "o c #F0B020",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "..............oooo..............",
                                 "............oooooooo............",
                                 "..........oooooooooooo..........",
                                 "........oooooooooooooooo........",
                                 "..........oooooooooooo..........",
                                 "............oooooooo............",
                                 "..............oooo..............",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................",
                                 "................................"};
const char* const iconBottom[] = {"32 32 2 1",
                                  "  c None",
                                  ". c #2A5DB0",
                                  "................................",
                                  "................................",
                                  "................................",
                                  " .............................. ",
                                  " .............................. ",
                                  " .............................. ",
                                  "  ............................  ",
                                  "  ............................  ",
                                  "   ..........................   ",
                                  "   ..........................   ",
                                  "    ........................    ",
                                  "     ......................     ",
                                  "      ....................      ",
                                  "        ................        ",
                                  "           ..........           ",
                                  "                                ",
                                  "                                ",
                                  "                                ",
                                  "                                ",
                                  "                                ",
                                  "                                ",
                                  "                                ",
                                  "                                ",
                                  "                                ",
                                  "                                ",
                                  "                                ",
                                  "                                ",
                                  "                                ",
                                  "                                ",
                                  "                                ",
                                  "                                ",
                                  "                                "};

struct AboutInfo {
    std::string file;
    std::string version;
    std::string date;
    std::string size;
};

/// What the library itself says of its version; empty when it does not load or has no such export.
std::string versionOf(std::string_view path) {
    void* const library = dlopen(std::string(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return {};
    }
    std::string version;
    using VersionEntry = const char* (*)();
    if (const auto entry = reinterpret_cast<VersionEntry>(dlsym(library, "getFileVersionString"))) {
        const char* const text = entry();
        version = text != nullptr ? text : "";
    }
    dlclose(library);
    return version;
}

AboutInfo aboutInfo(std::string_view path) {
    AboutInfo info{.file = std::string(path), .version = versionOf(path)};
    if (const std::optional<FileStamp> stamp = bosFileDateSize(path)) {
        const std::time_t time = static_cast<std::time_t>(stamp->seconds);
        std::tm local{};
        std::array<char, 50> date{};
        if (localtime_r(&time, &local) != nullptr) {
            date[std::strftime(date.data(), date.size(), "%x", &local)] = '\0';
        }
        info.date = date.data();
        info.size = std::to_string(stamp->size / 1024) + " kb";
    }
    return info;
}

Widget label(Widget parent, const char* name, const std::string& text, const ControlRect& rect) {
    const XmString compound = XmStringCreateLocalized(const_cast<char*>(text.c_str()));
    const Widget widget = XtVaCreateManagedWidget(name, xmLabelWidgetClass, parent, XmNlabelString, compound,
                                                  XmNalignment, XmALIGNMENT_BEGINNING, nullptr);
    XmStringFree(compound);
    if (widget != nullptr) {
        setControlRect(widget, rect);
    }
    return widget;
}

Widget icon(Widget parent, const char* name, const char* const* image, const ControlRect& rect) {
    Pixmap pixmap = XmUNSPECIFIED_PIXMAP;
    Pixmap mask = 0;
    Display* const display = XtDisplay(parent);
    XpmAttributes attributes{};
    Pixel background = 0;
    XtVaGetValues(parent, XmNbackground, &background, nullptr);
    XpmColorSymbol none{nullptr, const_cast<char*>("None"), background};
    attributes.valuemask = XpmColorSymbols;
    attributes.colorsymbols = &none;
    attributes.numsymbols = 1;
    XpmCreatePixmapFromData(display, RootWindowOfScreen(XtScreen(parent)), const_cast<char**>(image), &pixmap, &mask,
                            &attributes);
    const Widget widget =
        XtVaCreateManagedWidget(name, xmLabelWidgetClass, parent, XmNlabelType, XmPIXMAP, XmNlabelPixmap, pixmap,
                                XmNmarginWidth, 0, XmNmarginHeight, 0, nullptr);
    if (widget != nullptr) {
        setControlRect(widget, rect);
    }
    return widget;
}

} // namespace

Widget createAboutPage(Widget parent, std::string_view libraryPath) {
    const AboutInfo info = aboutInfo(libraryPath);
    const Widget form = XtVaCreateWidget("AboutForm", xmFormWidgetClass, parent, nullptr);
    if (form == nullptr) {
        return nullptr;
    }
    const auto text = [](AboutMessage message) { return setupText(static_cast<std::int32_t>(message)); };
    // The captions' column is narrow, the values' wide: a long path is cut at the page's edge, never overlapped.
    const bool made = label(form, "lbFile", text(AboutMessage::FileCaption), {5, 26, 50, 133}) != nullptr &&
                      label(form, "lbFileName", info.file, {5, 25, 135, 535}) != nullptr &&
                      label(form, "lbVer", text(AboutMessage::VersionCaption), {25, 46, 50, 133}) != nullptr &&
                      label(form, "lbVersion", info.version, {25, 47, 135, 534}) != nullptr &&
                      label(form, "lbDat", text(AboutMessage::DateCaption), {45, 66, 50, 133}) != nullptr &&
                      label(form, "lbDate", info.date, {45, 66, 135, 535}) != nullptr &&
                      label(form, "lbSiz", text(AboutMessage::SizeCaption), {65, 86, 50, 133}) != nullptr &&
                      label(form, "lbSize", info.size, {65, 85, 135, 534}) != nullptr &&
                      label(form, "lbCompany", text(AboutMessage::Company), {145, 165, 50, 535}) != nullptr &&
                      label(form, "lbAddress1", text(AboutMessage::AddressLine1), {165, 185, 50, 535}) != nullptr &&
                      label(form, "lbAddress2", text(AboutMessage::AddressLine2), {185, 205, 50, 535}) != nullptr &&
                      icon(form, "lbico1", iconTop, {8, 40, 8, 40}) != nullptr &&
                      icon(form, "lbico2", iconUpper, {40, 72, 8, 40}) != nullptr &&
                      icon(form, "lbico3", iconLower, {72, 104, 8, 40}) != nullptr &&
                      icon(form, "lbico4", iconBottom, {104, 136, 8, 40}) != nullptr;
    return made ? form : nullptr;
}

} // namespace vantorel
