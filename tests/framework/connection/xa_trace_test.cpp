#include "framework/connection/xa_trace.h"

#include "tests/framework/connection/scripted_connection.h"

namespace vantorel::test {
namespace {

class XaTrace : public ConnectionTest {
protected:
    const std::string library = (buildDirectory() / "lib/xatrace.so").string();
    const std::string log = home.file("xa.log");
    XaTracer tracer;
};

TEST_F(XaTrace, EachNewConnectionReadsTheSettings) {
    struct Case {
        std::string keys;
        XaTraceMode mode;
        int level;
    };
    const Case cases[] = {
        {"Trace=2\nTraceOptions=0\n", XaTraceMode::Driver, 3},
        {"Trace=1\n", XaTraceMode::DriverManager, 0},
        {"Trace=Yes\nTraceOptions=2\n", XaTraceMode::Off, 2},
    };
    for (const Case& test : cases) {
        writeFile(home.file("odbc.ini"), "[ODBC]\nTraceFile=xa.log\nTraceDll=trace.so\n" + test.keys);
        attach();
        const XaTraceSettings settings = xaTraceSettings();
        EXPECT_EQ(settings.mode, test.mode);
        EXPECT_EQ(settings.level, test.level);
        EXPECT_EQ(settings.logFile + " " + settings.library, "xa.log trace.so");
    }
}

TEST_F(XaTrace, IdentifierIsWrittenLineByLine) {
    tracer.enable(XaTraceMode::Driver, log, library);
    const XID xid{17, 2, 1, {'\xAB', 1, 2, 3}};
    EXPECT_EQ(tracer.traceXid("xa_start", &xid), Status::Ok);
    EXPECT_EQ(tracer.traceXid("xa_end", nullptr), Status::Ok);
    tracer.unload();

    EXPECT_EQ(readFile(log), "xa_start: xid->formatID: 0x0011 (17)\n"
                             "xa_start: xid->gtrid_length: 0x0002 (2)\n"
                             "xa_start: xid->gtrid: ab 01 \n"
                             "xa_start: xid->bqual_length: 0x0001 (1)\n"
                             "xa_start: xid->bqual: 02 \n"
                             "xa_end: xid: NULL\n");
}

TEST_F(XaTrace, LengthsBeyondTheIdentifierAreNotFollowed) {
    tracer.enable(XaTraceMode::Driver, log, library);
    const auto xid = std::make_unique<XID>(XID{1, 5000, 5000, {}});
    EXPECT_EQ(tracer.traceXid("xa_start", xid.get()), Status::Ok);
    tracer.unload();
    EXPECT_THAT(readFile(log), testing::EndsWith("xid->bqual: \n"));
}

TEST_F(XaTrace, StaysOffInSilenceWhenSomethingIsMissing) {
    tracer.enable(XaTraceMode::DriverManager, log, library);
    tracer.enable(XaTraceMode::Driver, log, "");
    tracer.enable(XaTraceMode::Driver, log, home.file("absent.so"));
    tracer.enable(XaTraceMode::Driver, home.file("absent/xa.log"), library);
    const ScopedVariable tooOld("TRACE_VERSION", "999");
    tracer.enable(XaTraceMode::Driver, log, library);

    EXPECT_EQ(tracer.traceXid("xa_open", nullptr), Status::Failed);
    EXPECT_FALSE(std::filesystem::exists(log));
    EXPECT_TRUE(errors.empty());
}

} // namespace
} // namespace vantorel::test
