/*
 * Checks how GUIDs are made from text, bytes and the platform's generator, and which texts count
 * as valid. Most cases build a value and compare its text form; where parsing or creation fails,
 * the all-zero GUID must come back. The generator is state shared by the tests, so the fixture
 * resets it after each one, and its log capture shows which failures leave a line.
 */
#include <gtest/gtest.h>

#include "common/OrvelGuid.h"
#include "common/OrvelUtilsHelpers.h"
#include "tests/support/LogCapture.h"

namespace {

class GuidTest : public orvel::test::LoggedTest {
protected:
    // A null pointer takes out a generator that a test installed, even when that test stopped at a
    // failed ASSERT.
    void TearDown() override { platform::SetUuidGenerator(nullptr); }
};

bool FailingGenerator(platform::Uuid&)
{
    return false;
}

TEST_F(GuidTest, TextFromLowerCaseComesBackUpperCase)
{
    COrvelGuid guid("8bda441d-0692-43bc-92a2-bed14bd781c3");
    EXPECT_EQ(guid.ToString(), "8BDA441D-0692-43BC-92A2-BED14BD781C3");
    EXPECT_NOT_LOGGED("COrvelGuid failed to create GUID from string");
}

TEST_F(GuidTest, NullGuidGivesTheNullText)
{
    EXPECT_EQ(COrvelGuid().ToString(), "00000000-0000-0000-0000-000000000000");
    EXPECT_TRUE(m_log.Lines().empty());
}

TEST_F(GuidTest, MalformedTextGivesTheNullGuidAndLogs)
{
    // The braces alone make this text malformed: the same digits without them are accepted
    // elsewhere here.
    COrvelGuid guid("{8BDA441D-0692-43BC-92A2-BED14BD781C3}");
    EXPECT_TRUE(guid.IsNull());
    EXPECT_LOGGED(3, "COrvelGuid failed to create GUID from string");
}

TEST_F(GuidTest, CreateGuidMakesDistinctUpperCaseTexts)
{
    const std::string a = COrvelGuid::CreateGuid().ToString();
    const std::string b = GenerateGuidString();
    EXPECT_NE(a, b);
    for (const auto& text : {a, b}) {
        ASSERT_EQ(text.size(), 36u);
        EXPECT_EQ(text.find_first_of("abcdef{}"), std::string::npos) << text;
        EXPECT_TRUE(IsValidGuidString(text));
    }
}

TEST_F(GuidTest, FailedCreationGivesTheNullGuidAndLogs)
{
    platform::SetUuidGenerator(&FailingGenerator);
    EXPECT_TRUE(COrvelGuid::CreateGuid().IsNull());
    EXPECT_LOGGED(3, "COrvelGuid::CreateGuid failed to create GUID");
    const std::string text = GenerateGuidString();
    EXPECT_EQ(text, kNullGuidString);
    EXPECT_FALSE(IsValidGuidString(text));
}

TEST_F(GuidTest, ValidityOfTexts)
{
    // The fourth text ends in eleven digits instead of twelve, and the last two differ only in
    // case.
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"", false},
        {"00000000-0000-0000-0000-000000000000", false},
        {"not a guid", false},
        {"8BDA441D-0692-43BC-92A2-BED14BD781C", false},
        {"8bda441d-0692-43bc-92a2-bed14bd781c3", true},
        {"8BDA441D-0692-43BC-92A2-BED14BD781C3", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidGuidString(c.text), c.valid) << '"' << c.text << '"';
}

TEST_F(GuidTest, BytesFollowTheWindowsLayout)
{
    COrvelGuid guid("8BDA441D-0692-43BC-92A2-BED14BD781C3");
    const auto bytes = guid.ToBytes();
    // The first group is stored low byte first: 0x8BDA441D begins with 0x1D and has 0x8B at index
    // 3.
    EXPECT_EQ(bytes[0], 0x1D);
    EXPECT_EQ(bytes[3], 0x8B);
    EXPECT_EQ(COrvelGuid::FromBytes(bytes.data()), guid);
}

}  // namespace
