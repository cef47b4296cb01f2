/*
 * Repeats the logon until it succeeds or no fallback to DES remains, processing the ACCRDB reply
 * that login leaves behind and then configuring the server's features.
 */
#include "drda/session/logon.h"

#include "drda/session/login_request.h"
#include "drda/session/socket.h"
#include "support/errors/errors.h"

namespace vantorel {

Status logOn(DrdaCommunication& communication, bool bindLogin) {
    while (true) {
        if (!communication.socket.connected()) {
            RETURN_IF_FAILED(communication.socket.connect(communication.host, communication.port));
        }
        DrdaLoginRequest login(communication);
        login.bindLogin = bindLogin;
        Status status = login.login();
        if (succeeded(status)) {
            status = login.processReply();
        }
        if (succeeded(status)) {
            communication.configureServerFeatures();
            communication.connectCompleted = true;
            return Status::Ok;
        }
        if (!communication.fallBackToDes()) {
            return Status::Failed;
        }
        // Closing makes the next round reconnect and start again from EXCSAT, as the server can't
        // resume a logon that failed halfway.
        communication.socket.close();
        ZoErrorKeeper::clearLastError();
    }
}

} // namespace vantorel
