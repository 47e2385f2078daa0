/*
 * Checks the login record store from inside this process for one scratch user. Handle and user
 * name are written separately and read back by name, both through readLoginRecord and straight
 * from the store's file. removeLoginRecord leaves nothing to read. handleFromText is checked
 * against a table of texts.
 */
#include "client/app/loginrecord.h"

#include <gtest/gtest.h>

#include "qt_gtest.h"
#include "scratch_client.h"

namespace {

using ravizo::testing::ScratchClient;

TEST(LoginRecord, WrittenInOrderReadByNameAndRemovedWhole) {
    ScratchClient client;
    // Points the settings store at the scratch user's folder, so the writes below land in
    // client.record's file and not in the real user's settings.
    client.useUser();
    EXPECT_FALSE(ravizo::client::readLoginRecord());

    ravizo::client::writeLoginWindow(4242);
    std::optional<ravizo::client::LoginRecord> record = ravizo::client::readLoginRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->windowHandle, "4242");
    EXPECT_EQ(record->userName, "");
    // Other processes read the store's file as soon as the call returns.
    EXPECT_EQ(client.record("sHwnd"), "4242");

    ravizo::client::writeLoginUser(QStringLiteral("GUEST"));
    // A second window write replaces 4242 and keeps the user name written just before it.
    ravizo::client::writeLoginWindow(77);
    record = ravizo::client::readLoginRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->windowHandle, "77");
    EXPECT_EQ(record->userName, "GUEST");

    ravizo::client::removeLoginRecord();
    EXPECT_FALSE(ravizo::client::readLoginRecord());
    EXPECT_EQ(client.record("UserName"), "");
}

TEST(LoginRecord, HandleIsTheLeadingWholeNumberOfItsText) {
    const struct {
        const char* text;
        WId handle;
    } cases[] = {
        {"123456", 123456}, {" 77", 77}, {"12abc", 12}, {"", 0},
        {"abc", 0},         {"-5", 0},   {"0", 0},      {"1e300", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ravizo::client::handleFromText(c.text), c.handle) << c.text;
}

}  // namespace
