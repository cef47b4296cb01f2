/*
 * Runs data converters whose whole result is first spooled through a temporary file, so that its
 * exact length is known before the first piece is fetched. Each test resets a converter on a
 * value, hands it a sink and a source with calculateSinkBytes, and then fetches the pieces. The
 * failure tests check that a value that is damaged or only partly spooled is never passed off as
 * complete.
 */
#include "support/store/tmp_file_stream.h"
#include "support/stream/binary_converters.h"
#include "support/stream/char_converters.h"
#include "tests/harness/sandbox.h"
#include "tests/support/stream/stream_fixture.h"

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;

class Spooling : public ErrorTest {
protected:
    /// The buffer is odd and small, so that the value goes to a file and its characters straddle the areas.
    static Status spool(ZoDataConverter& converter) {
        return converter.calculateSinkBytes(std::make_unique<ZoTmpFileSink>(7), std::make_unique<ZoTmpFileSource>(7));
    }

    TemporaryDirectory directory;
    // The variable needs the path of the directory, so it is declared after it, and it is
    // destroyed before the directory is.
    ScopedVariable variable{"ZO_TMPDIR", directory.path().string()};
    ApplicationBuffer buffer{10};
};

TEST_F(Spooling, TextGetsItsExactLengthAndArrivesWhole) {
    const std::string value = encoded(referenceTexts[1], utf8);
    ZoCharConverter converter;
    for (const ReferencePage to : {utf8, utf16Le, shiftedEbcdic}) {
        const std::string expected = icuConvert(value, utf8, to);
        buffer.renew();
        ASSERT_EQ(converter.reset(piecesOf(value, 5), buffer, utf8.number, to.number, true), Status::Ok);
        ASSERT_EQ(spool(converter), Status::Ok);
        EXPECT_EQ(converter.expectedSinkBytes(), expected.size());
        EXPECT_EQ(joined(buffer.fetchAll(converter, 1)), expected);
    }
    // The converter is still alive when the directory is checked, so detach itself has to remove
    // the file.
    converter.detach();
    EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
}

TEST_F(Spooling, BytesAreCountedAsTheirDigits) {
    ZoBinaryConverter converter;
    ASSERT_EQ(converter.reset(piecesOf("0123456789", 3), buffer, BinaryType::Hex, true), Status::Ok);
    ASSERT_EQ(spool(converter), Status::Ok);
    EXPECT_EQ(converter.expectedSinkBytes(), 20);
    // Ten characters become twenty hex digits. They arrive as four, four and two characters'
    // worth, so no pair of digits is split.
    EXPECT_THAT(buffer.fetchAll(converter, 1), ElementsAre("30313233", "34353637", "3839"));
}

TEST_F(Spooling, AValueThatFailedHalfwayNeverEndsAsASuccess) {
    ZoBinaryConverter converter;
    ASSERT_EQ(converter.reset(piecesOf(std::string(30, 'x')), buffer, BinaryType::Bytes, false), Status::Ok);
    {
        // The value of 30 bytes does not fit the sink's buffer of 7, and no file can be created in
        // this directory.
        const ScopedVariable unwritable("ZO_TMPDIR", "/proc/self");
        EXPECT_EQ(spool(converter), Status::Failed);
    }
    EXPECT_EQ(converter.convert(), Status::Failed) << "its start went into the spool";

    ASSERT_EQ(converter.reset(), Status::Ok);
    // The variable has its old value again after the block, so the same value can now be spooled
    // from its start.
    ASSERT_EQ(spool(converter), Status::Ok);
    std::filesystem::resize_file(*std::filesystem::directory_iterator(directory.path()), 8);
    EXPECT_EQ(converter.convert(), Status::Failed);
    errors.clear();
    // A new target must not clear the failure, which has to be reported once more.
    ASSERT_EQ(converter.resetSink(), Status::Ok);
    EXPECT_EQ(converter.convert(), Status::Failed) << "its end cannot be read";
    EXPECT_THAT(errors.numbers(), ElementsAre(TextMessage::ConversionFailed));
}

TEST_F(Spooling, AnInputConverterRefuses) {
    ZoBinaryConverterInput converter;
    EXPECT_EQ(spool(converter), Status::Failed);
    EXPECT_THAT(errors.numbers(), ElementsAre(TextMessage::ConversionFailed));
}

} // namespace
} // namespace vantorel::test
