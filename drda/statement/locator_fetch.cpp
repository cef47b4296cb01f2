#include "drda/statement/descriptor.h"

#include "drda/session/communication.h"
#include "drda/statement/query_request.h"
#include "drda/types/system_schema.h"

#include <string>
#include <string_view>

namespace vantorel {
namespace {

/// The CCSID a server gives a column whose text it leaves to the client; it is UTF-16.
constexpr std::uint16_t clientChosenCcsid = 65534;
constexpr char16_t locatorPackageSuffix = u'A';

bool isCharacterLocator(std::uint8_t type) {
    const FdocaTypeInfo& info = fdocaTypeInfo(type);
    return info.is(fdocaLocator) && info.is(fdocaCharacterLob);
}

/// The one-row query that turns the locator in its parameter into the data.
std::u16string locatorQuery(const DrdaCommunication& communication, const DrdaDescriptor& descriptor) {
    const bool wide = isUtf16Ccsid(descriptor.ccsid);
    std::u16string_view cast = u"CAST (? AS BLOB(2147483647))";
    if (isCharacterLocator(descriptor.drdaType)) {
        if (communication.profile.isMidra() && wide) {
            cast = u"CAST (? AS DBCLOB(107374183) CCSID 13488)";
        } else if (communication.profile.castsWideLocatorsToDbclob() && wide) {
            cast = u"CAST (? AS DBCLOB(107374183))";
        } else {
            cast = u"CAST (? AS CLOB(2147483647))";
        }
    }
    std::u16string text = u"SELECT ";
    text.append(cast).append(u" FROM ").append(drdaSystemSchemaW).append(u".SYSDUMMY1 FOR FETCH ONLY");
    return text;
}

} // namespace

Status DrdaDescriptor::fetchLocatorValue(DrdaCommunication& communication, bool closeOnServer) {
    const ServerProfile& profile = communication.profile;
    if ((!profile.isHostra() && !profile.isMidra()) || valueComplete) {
        return Status::Ok;
    }
    DrdaQueryStatementRequest request(communication);
    // The request borrows this descriptor for its parameter and lets it go with its own descriptors.
    RETURN_IF_FAILED(request.descriptors.lend(*this));
    request.package.setSuffix(locatorPackageSuffix);
    RETURN_IF_FAILED(request.writePrepareAndExecution(locatorQuery(communication, *this), true));
    RETURN_IF_FAILED(request.sendAndReceive());
    RETURN_IF_FAILED(request.processReply());
    // The query is there to read the data itself: its LOB column must not come back as another locator, which it
    // would below SQLAM 7 when its first CNTQRY asked for locators.
    request.outputOverride = false;
    DrdaResultSetRequest* const result = request.currentResultSet;
    if (result != nullptr) {
        bool row = false;
        RETURN_IF_FAILED(result->fetchRow(&row));
        if (row && !result->columns.empty() && result->columns[0] != nullptr) {
            DrdaDescriptor& column = *result->columns[0];
            if (column.ccsid == clientChosenCcsid) {
                column.ccsid = vantorel::utf16Ccsid;
            }
            RETURN_IF_FAILED(result->readColumnValues(0));
            isNull = column.isNull;
            if (!column.isNull) {
                if (isCharacterLocator(drdaType)) {
                    ccsid = column.ccsid;
                }
                if (column.inStore) {
                    takeStore(column);
                } else {
                    inStore = false;
                    RETURN_IF_FAILED(setBufferedValue(column.bufferedValue()));
                }
            }
        }
        if (closeOnServer) {
            result->open = true;
            result->openAcknowledged = true;
        }
        RETURN_IF_FAILED(result->close());
        result->commitDone = true;
    }
    valueComplete = true;
    return Status::Ok;
}

} // namespace vantorel
