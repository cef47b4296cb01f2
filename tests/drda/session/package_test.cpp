/*
 * Checks the bytes that a request writes for a package name in its three forms. The fixture opens
 * a request DSS on a scripted session, lets the test's lambda write one object, closes the DSS and
 * parses the frame chain back, so that sizes and hex offsets can be compared. The free-section
 * pool and the three names are set up by the test before it writes, because the request reads them
 * at that point.
 */
#include "drda/session/request.h"
#include "tests/drda/session/scripted_server.h"
#include "tests/error_fixture/error_fixture.h"

#include <gtest/gtest.h>

namespace vantorel::test {
namespace {

class PackageTest : public ErrorTest {
protected:
    /// The data of the one object that the request wrote.
    std::vector<std::byte> written(const std::function<Status(DrdaRequest&)>& write) {
        // A test may write several times, and only the first object of the chain is returned, so
        // the earlier one has to go first.
        session.writeBuffer.clear();
        EXPECT_EQ(session.writeBuffer.beginDss(DssType::Request, noDssFlags), Status::Ok);
        DrdaRequest request(session.communication);
        request.package.setNames(database, u"NULLID", package);
        if (failed(write(request))) {
            return {};
        }
        EXPECT_EQ(session.writeBuffer.endDss(), Status::Ok);
        const auto objects = objectsOf(session.writeBuffer.frameChain());
        return objects.empty() ? std::vector<std::byte>{} : objects[0].data;
    }

    ScriptedSession session;
    std::u16string database = u"SAMPLE";
    std::u16string package = u"SYSSH200";
};

TEST_F(PackageTest, StandardFormHasFixedFields) {
    session.communication.freeSections = {7};
    const auto csn = written([](DrdaRequest& request) { return request.writePkgNamCsn(request.package); });
    ASSERT_EQ(csn.size(), 64u);
    // Each name is padded to 18 bytes: 6 + 12, 6 + 12 and 8 + 10. Eight more bytes and the 2-byte
    // section number 7 bring the total to 64.
    EXPECT_EQ(hexFromBytes(csn), ebcdic(u"SAMPLE") + blanks(12) + ebcdic(u"NULLID") + blanks(12) + ebcdic(u"SYSSH200") +
                                     blanks(10) + "4f444243344e5251" + "0007");
    // Writing the section takes it out of the pool. The two forms below still succeed with the
    // pool empty, so neither needs a section.
    EXPECT_TRUE(session.communication.freeSections.empty());
    EXPECT_EQ(written([](DrdaRequest& request) { return request.writePkgNamCt(request.package); }).size(), 62u);
    EXPECT_EQ(written([](DrdaRequest& request) { return request.writePkgNam(request.package); }).size(), 54u);
}

TEST_F(PackageTest, SuffixChangesOnlyThePackageField) {
    package = u"SYSLH2";
    const auto first = written([](DrdaRequest& request) {
        request.package.setSuffix(u'A');
        return request.writePkgNamCt(request.package);
    });
    // The package field follows two 18-byte fields, so it starts at byte 36, which is digit 72.
    EXPECT_EQ(hexFromBytes(first).substr(72, 36), ebcdic(u"SYSLH2A") + blanks(11));
}

TEST_F(PackageTest, NineteenCharactersSwitchToTheLongForm) {
    database = u"ADATABASENAMEOF19CH";
    const auto ct = written([](DrdaRequest& request) { return request.writePkgNamCt(request.package); });
    // One name above 18 characters gives all three a 2-byte length, and the shorter ones are still
    // padded to 18.
    ASSERT_EQ(ct.size(), 2u + 19 + 2 + 18 + 2 + 18 + 8);
    EXPECT_EQ(hexFromBytes(ct).substr(0, 4), "0013");
    // The second length follows 2 + 19 = 21 bytes, hence digit 42.
    EXPECT_EQ(hexFromBytes(ct).substr(42, 4), "0012");
}

TEST_F(PackageTest, NineteenCharacterPackageNameSwitchesToo) {
    package = u"PACKAGENAMEOF19CHRS";
    session.communication.freeSections = {3};
    const auto csn = written([](DrdaRequest& request) { return request.writePkgNamCsn(request.package); });
    ASSERT_EQ(csn.size(), 2u + 18 + 2 + 18 + 2 + 19 + 8 + 2);
    // Two prefixed 18-byte names take 40 bytes, so the third length is at digit 80.
    EXPECT_EQ(hexFromBytes(csn).substr(80, 4), "0013");
    EXPECT_EQ(hexFromBytes(csn).substr(84, 38), ebcdic(package));
}

TEST_F(PackageTest, EmptySectionPoolRefusesTheStatement) {
    session.communication.freeSections.clear();
    // The refused write makes the fixture return no bytes.
    EXPECT_TRUE(written([](DrdaRequest& request) { return request.writePkgNamCsn(request.package); }).empty());
    EXPECT_EQ(errors.numbers(), std::vector<MessageId>{MessageId(8292)});
}

} // namespace
} // namespace vantorel::test
