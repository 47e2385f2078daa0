// The names and passwords ravizo-cli lets through for a new account or a new password: the
// engine's own name rules and the login window's password rules, each refusal with its
// reason, before anything is sent.
#include <gtest/gtest.h>

#include "cli/credentials.h"

namespace ravizo::cli {
namespace {

TEST(NewNames, TheEnginesReservedNamesAndNothingElse) {
    const struct {
        const char* name;
        Status status;
        const char* reasonHas;
    } cases[] = {
        {"SYSTEM", Status::registerRefused, "reserved"},
        {"userlogintime", Status::registerRefused, "reserved"},
        {"USERLOGINIP", Status::registerRefused, "reserved"},
        {"UserLoginUse", Status::registerRefused, "reserved"},
        {"USERLOGINKEY", Status::registerRefused, "reserved"},
        {".quarantine", Status::registerRefused, "\".\""},
        {".ABCD", Status::registerRefused, "\".\""},
        {"abc", Status::usage, "4 to 20"},
        {"a-bc", Status::usage, "letters and digits"},
        {"ab]cd", Status::registerRefused, "]"},
        // Words of the settings file that are no section of it are ordinary names.
        {"PASSWORD", Status::ok, ""},
        {"USESIZE", Status::ok, ""},
        {"Guest01", Status::ok, ""},
    };
    for (const auto& c : cases) {
        const Outcome o = checkNewUserName(QString::fromUtf8(c.name));
        EXPECT_EQ(o.status, c.status) << c.name << ": " << o.message.toStdString();
        EXPECT_TRUE(o.message.contains(QString::fromUtf8(c.reasonHas)))
            << c.name << ": " << o.message.toStdString();
    }
}

TEST(NewPasswords, TheLoginWindowsRulesWithTheReason) {
    const struct {
        QString password;
        const char* reasonHas;  // "" when accepted
    } cases[] = {
        {"x", "4 to 20 characters"},
        {"abc", "4 to 20 characters"},
        {QString(21, u'a'), "4 to 20 characters"},
        {"with space", "A-Z"},
        {"pass|word", "A-Z"},
        {QStringLiteral("pässwort"), "A-Z"},
        {"Passw0rd", ""},
        {QString(20, u'z'), ""},
    };
    for (const auto& c : cases) {
        const Outcome o = checkNewPassword(c.password);
        const bool accepted = *c.reasonHas == '\0';
        EXPECT_EQ(o.status, accepted ? Status::ok : Status::usage) << c.password.toStdString();
        EXPECT_TRUE(o.message.contains(QString::fromUtf8(c.reasonHas)))
            << c.password.toStdString() << ": " << o.message.toStdString();
    }
}

}  // namespace
}  // namespace ravizo::cli
