// The login key's own rules: which login reply takes it up, which requests never carry it,
// and the log-out's single repeat and its deaf ear for answers from other addresses.
#include "client/net/loginkey.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/codec.h"
#include "common/net.h"
#include "common/ports.h"

namespace ravizo::client {
namespace {

TEST(LoginKeyTest, OnlyTheExactTakeUpReplyTakesTheKeyUp) {
    const struct {
        const char* reply;
        bool takenUp;
    } kCases[] = {
        {"userloginok|rvzkey1", true},   {"userloginok", false},
        {"userloginok|", false},         {"userloginok|rvzkey2", false},
        {"userloginok|RVZKEY1", false},  {"userloginok|rvzkey1|", false},
        {"userloginok|rvzkey10", false}, {"userloginok|rvzkey1\r\n", false},
        {"userloginno|rvzkey1", false},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(LoginKey::takenUpBy(QString::fromUtf8(c.reply)), c.takenUp) << c.reply;
}

TEST(LoginKeyTest, RequestsThatNameNoLoggedInGuestAndNoKeyLeaveTheBytesAlone) {
    const LoginKey key = LoginKey::fresh();
    for (const char* request :
         {"diskinfo", "userreg|A|pw", "userlogin|A|pw", "userpass|A|pw|new", "userlogout|A",
          "dirlistx|A|\\", "", "uphabit|ime|A|no line break"}) {
        EXPECT_EQ(key.carriedIn(QString::fromUtf8(request)), QString::fromUtf8(request))
            << request;
    }
    const LoginKey none;
    EXPECT_EQ(none.carriedIn(QStringLiteral("dirlist|A|\\")), QStringLiteral("dirlist|A|\\"));
    EXPECT_TRUE(none.offerField().isEmpty());
    EXPECT_TRUE(none.logoutRequest(QStringLiteral("A")).isEmpty());
    EXPECT_FALSE(logOut(QStringLiteral("127.0.0.1"), QStringLiteral("A"), none));

    // The habit text keeps every CR LF after the first.
    const QString habit = key.carriedIn(QStringLiteral("uphabit|url|A|\r\nx\r\ny|z"));
    EXPECT_TRUE(habit.startsWith(QStringLiteral("uphabit|url|A|rvzkey1=")));
    EXPECT_TRUE(habit.endsWith(QStringLiteral("\r\nx\r\ny|z")));
    EXPECT_EQ(habit.size(), QStringLiteral("uphabit|url|A|rvzkey1=\r\nx\r\ny|z").size() + 32);
}

// The engine on 127.0.0.1:11436; the log-out's datagrams, and a stranger on 127.0.0.2.
class LogOutTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(engine_ && replier_ && stranger_);
    }

    // Takes the log-outs up to "end"; after the first, a stranger answers; after the
    // `answerAt`-th (1-based) the engine answers, never when 0.
    std::vector<std::string> serve(int answerAt) {
        std::vector<std::string> requests;
        for (;;) {
            net::Address client;
            const std::optional<std::string> raw = engine_->receiveFrom(&client, 3000);
            if (!raw) return requests;
            requests.push_back(unpackText(*raw).value_or("(not packed)"));
            if (requests.back() == "end") return requests;
            if (requests.size() == 1) stranger_->sendTo(packText("userlogoutok"), client);
            if (static_cast<int>(requests.size()) == answerAt)
                replier_->sendTo(packText("userlogoutok"), client);
        }
    }

    std::optional<net::UdpSocket> engine_ =
        net::UdpSocket::bind(ravizo::kCommandPort, net::kLoopback);
    std::optional<net::UdpSocket> replier_ = net::UdpSocket::bind(0, net::kLoopback);
    std::optional<net::UdpSocket> stranger_ = net::UdpSocket::bind(0, 0x7F000002);
};

TEST_F(LogOutTest, SentOnceMoreAfterHalfASecondAndOnlyTheEnginesAnswerCounts) {
    const LoginKey key = LoginKey::fresh();
    const std::string expected =
        key.logoutRequest(QStringLiteral("ALICE")).toStdString();
    ASSERT_TRUE(expected.starts_with("userlogout|ALICE|rvzkey1="));
    for (const int answerAt : {0, 1, 2}) {
        SCOPED_TRACE(answerAt);
        std::vector<std::string> requests;
        std::thread engineSide([&] { requests = serve(answerAt); });
        const bool answered = logOut(QStringLiteral("127.0.0.1"), QStringLiteral("ALICE"), key);
        // Ends the engine's wait after whatever the client sent.
        replier_->sendTo(packText("end"), {net::kLoopback, ravizo::kCommandPort});
        engineSide.join();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back(), "end");
        requests.pop_back();
        EXPECT_EQ(answered, answerAt != 0);
        EXPECT_EQ(requests, std::vector<std::string>(answerAt == 1 ? 1 : 2, expected));
    }
}

}  // namespace
}  // namespace ravizo::client
