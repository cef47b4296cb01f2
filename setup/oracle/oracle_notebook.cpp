#include "setup/oracle/oracle_notebook.h"

#include "setup/oracle/notebook_tabs.h"
#include "setup/toolkit/notebook_dialog.h"

#include <array>

namespace vantorel {
namespace {

enum class NotebookMessage : std::int32_t {
    Title = 24141,
    LoadTitle = 24330,
    VerifyTitle = 24333,
    ExportTitle = 24336,
};

constexpr std::int16_t buttonTop = 460;
constexpr std::int16_t buttonBottom = 495;

constexpr std::array<HelpTopic, 8> helpTopics{{
    {"btnowpgenhelp", "orawpgeneral"},
    {"btnowpadvhelp", "orawpadvanced"},
    {"btnowpperfHelp", "orawpperform"},
    {"btnowpFailHelp", "orawpfail"},
    {"btnSectabHelp", "orawpsecurity"},
    {"btnAdvSecurityHelp", "orawpadvsecurity"},
    {"btnPoolingHelp", "orawpcpool"},
    {"btnbulkhelp", "orawpbulk"},
}};

const NotebookLayout& layout() {
    static const NotebookLayout built{
        .shellName = "vadidori",
        .formName = "frmorawp",
        .notebookName = "tabMorawp",
        .title = static_cast<std::int32_t>(NotebookMessage::Title),
        .width = oracleNotebookWidth,
        .maxWidth = oracleNotebookWidth,
        .height = oracleNotebookHeight,
        .notebook = {0, 455, 0, 440},
        .buttons = {{{buttonTop, buttonBottom, 30, 135},
                     {buttonTop, buttonBottom, 150, 235},
                     {buttonTop, buttonBottom, 250, 330},
                     {buttonTop, buttonBottom, 340, 425}}},
        .tabs = oracleTabs(),
        .rows = oracleRows(),
        .rules = oracleRules(),
        .keyOrder = oracleKeyOrder(),
        .nameField = oracleNameField,
        .helpTopics = helpTopics,
        .bulkTopics = {"orawpbulkloadtable", "orawpbulkverify", "orawpbulkexporttable"},
        .bulkTitles = {static_cast<std::int32_t>(NotebookMessage::LoadTitle),
                       static_cast<std::int32_t>(NotebookMessage::VerifyTitle),
                       static_cast<std::int32_t>(NotebookMessage::ExportTitle)},
    };
    return built;
}

class OracleNotebook : public NotebookDialog {
public:
    explicit OracleNotebook(SetupRequestPtr request) : NotebookDialog(layout(), std::move(request)) {}

private:
    /// A new data source is described by its driver's name until it says otherwise.
    void beforeFill() override { state().setValue(oracleDescriptionField, request().driverName); }
};

} // namespace

int runOracleNotebook(void* parentWidget, SetupRequestPtr request, SetupAttributeList attributes) {
    if (!request) {
        return 1;
    }
    OracleNotebook notebook(std::move(request));
    return notebook.show(parentWidget, std::move(attributes));
}

} // namespace vantorel
