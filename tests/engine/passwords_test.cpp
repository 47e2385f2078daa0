#include "engine/passwords.h"

#include <gtest/gtest.h>

namespace ravizo::engine {
namespace {

// Every kind of stored value costs one full verification, right or wrong, so the time of an
// answer tells nobody which accounts still hold a plain password from an older server.
TEST(Passwords, EveryStoredValueCostsOneVerification) {
    const std::optional<std::string> hashed = hashPassword("secret");
    ASSERT_TRUE(hashed);
    struct Case {
        std::string stored;
        std::string given;
        PasswordCheck answer;
    } cases[] = {
        {*hashed, "secret", PasswordCheck::kRight},
        {*hashed, "wrong", PasswordCheck::kWrong},
        {"secret", "secret", PasswordCheck::kRightButOutdated},
        {"secret", "wrong", PasswordCheck::kWrong},
        {"secret", "secreT", PasswordCheck::kWrong},
        {"secret", "", PasswordCheck::kWrong},
    };
    burnDummyCheck("");  // the dummy's own hash is made once, at its first use
    for (const Case& c : cases) {
        const unsigned long long before = passwordHashesRun();
        EXPECT_EQ(checkPassword(c.stored, c.given), c.answer) << c.stored << " " << c.given;
        EXPECT_EQ(passwordHashesRun() - before, 1u) << c.stored << " " << c.given;
    }
}

}  // namespace
}  // namespace ravizo::engine
