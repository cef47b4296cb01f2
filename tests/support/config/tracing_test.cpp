/*
 * Drives trace outputs inside a temporary folder and compares what ends up on disk with the bytes
 * that were written. A test opens an output from an attribute string, writes through it and reads
 * the folder back, so numbering, rollover, buffering and flushing are judged by file names and
 * contents. The memory mode is judged by the buffer of the output itself. Opening again replaces
 * the held output, which lets one test go through several configurations.
 */
#include "support/config/trace_outputs.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/sandbox.h"

#include <map>
#include <thread>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

class Tracing : public ErrorTest {
protected:
    void open(const std::string& attributes, std::string_view file = "pkt") {
        const std::string text = attributes + ";TraceFile=" + folder.file(file);
        output = ZoTracingMgr::getTracing(text);
        ASSERT_TRUE(output && succeeded(output->open(text))) << errors.describe();
    }

    void write(std::string_view text) { EXPECT_EQ(output->write(bytesOf(text)), Status::Ok); }

    // The result is a fresh map, sorted by file name. Where an empty file is expected, tests call
    // at(), which throws if the file is missing; operator[] would insert an empty text and hide
    // that.
    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            found[entry.path().filename()] = readFile(entry.path());
        }
        return found;
    }

    TemporaryDirectory folder;
    std::unique_ptr<ZoTracing> output;
};

TEST_F(Tracing, FilesRollOverAndStartAgainWithTheFirst) {
    open("ODBCTraceMode=0;ODBCTraceMaxNumFiles=3;ODBCTraceMaxFileSize=1");
    const std::string half(512, 'a');
    const std::string oversized(3000, 'c');
    // The size limit of 1 allows 1024 bytes: both halves fill pkt1, "b" opens pkt2, and the 3000
    // bytes go to pkt3 unsplit although they exceed the limit. "d" returns to pkt1 and replaces
    // its old text.
    for (const std::string& text : {half, half, std::string("b"), oversized, std::string("d")}) {
        write(text);
    }
    EXPECT_EQ(output->close(), Status::Ok);
    write("dropped");
    EXPECT_THAT(files(), ElementsAre(Pair("pkt1.log", "d"), Pair("pkt2.log", "b"), Pair("pkt3.log", oversized)));
}

TEST_F(Tracing, TheFlushModeDecidesWhenBytesReachTheFile) {
    // The number is as wide as the count was written: 010 gives 001, where the 3 in the test above
    // gives pkt1. The extension is cut to three characters.
    open("ODBCTraceMode=0;ODBCTraceFlush=2;ODBCTraceMaxNumFiles=010", "always.trace");
    write("a");
    EXPECT_EQ(files()["always001.tra"], "a");
    open("ODBCTraceMode=0;ODBCTraceFlush=1");
    write("b");
    EXPECT_EQ(files().at("pkt01.log"), "");
    EXPECT_EQ(output->flush(), Status::Ok);
    EXPECT_EQ(files()["pkt01.log"], "b");
}

TEST_F(Tracing, FlushingIsSafeDuringARollover) {
    open("ODBCTraceMode=0;ODBCTraceFlush=1;ODBCTraceMaxFileSize=0");
    std::atomic<bool> done = false;
    std::thread flusher([&] {
        while (!done) {
            EXPECT_EQ(output->flush(), Status::Ok);
        }
    });
    for (int round = 0; round < 500; ++round) {
        write("x");
    }
    done = true;
    flusher.join();
    EXPECT_EQ(files().size(), 10u);
}

TEST_F(Tracing, AMemoryBufferStartsOverWhenItIsFull) {
    open("ODBCTraceMode=2;ODBCTraceMemBuffSize=1");
    const auto& memory = dynamic_cast<ZoMemoryTracing&>(*output);
    write(std::string(600, 'a'));
    write(std::string(600, 'b'));
    EXPECT_EQ(charsOf(memory.contents()), std::string(600, 'b'));
    // These 1500 bytes exceed the buffer by themselves, and only the last 1024 remain.
    write(std::string(476, 'c') + std::string(1024, 'd'));
    EXPECT_EQ(charsOf(memory.contents()), std::string(1024, 'd'));
}

TEST_F(Tracing, ABufferedOutputLosesNothing) {
    open("ODBCTraceMode=1;ODBCTraceMemBuffSize=1;odbctraceflush=0");
    write(std::string(600, 'a'));
    EXPECT_EQ(files().at("pkt01.log"), "");
    write(std::string(2500, 'b'));
    // The 600 waiting bytes go out first, then two full blocks of 1024. The remaining 452 stay in
    // memory until the output is destroyed.
    EXPECT_EQ(files()["pkt01.log"].size(), 600u + 2048u);
    output.reset();
    EXPECT_EQ(files()["pkt01.log"], std::string(600, 'a') + std::string(2500, 'b'));

    open("ODBCTraceMode=1;ODBCTraceMemBuffSize=0");
    write("unbuffered");
    output.reset();
    EXPECT_EQ(files()["pkt01.log"], "unbuffered");
}

TEST_F(Tracing, BadSettingsAreExplained) {
    const struct {
        std::string attributes;
        int number;
        const char* text;
    } cases[] = {
        {"ODBCTraceMode=3", 153, "ODBCTraceMode"},
        {"TraceFile=x", 153, "ODBCTraceMode"},
        {"ODBCTraceMode=0", 30041, " No trace file"},
        {"ODBCTraceMode=1;TraceFile=" + std::string(128, 'n'), 30041, " Trace file too long: nnn"},
        {"ODBCTraceMode=0;TraceFile=" + folder.file("none/x"), 30041, "none/x01.log"},
        {"ODBCTraceMode=2;ODBCTraceMemBuffSize=big", 2702, ""},
    };
    for (const auto& each : cases) {
        errors.clear();
        output = ZoTracingMgr::getTracing(each.attributes);
        if (output) {
            EXPECT_EQ(output->open(each.attributes), Status::Failed);
            // An output that failed to open still accepts a write, and without a second message.
            write("dropped");
        }
        EXPECT_THAT(errors.numbers(), ElementsAre(MessageId(each.number))) << each.attributes;
        EXPECT_THAT(errors.describe(), HasSubstr(each.text));
    }
}

} // namespace
} // namespace vantorel::test
