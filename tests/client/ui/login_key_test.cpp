// The login key from the login window to the exit, against stand-in engines: one that logs
// in as an engine without the key does (plain "userloginok"), one that answers with an
// unknown tag, and one that takes the key up. Every request after the login is compared
// byte for byte with what a client without the key sends.
#include <QDir>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/saves/favourites.h"
#include "client/session/clientsession.h"
#include "client/util/paths.h"
#include "client/util/profile_access.h"
#include "common/codec.h"
#include "common/net.h"
#include "support/stand_in_engine.h"
#include "window_fixture.h"

namespace ravizo::client {
namespace {

using ravizo::testing::StandInEngine;

// What a client without the key sends for each request below, in the order they are made.
const std::vector<std::string> kPlainRequests = {
    "dirlist|ALICE|\\",
    "usersize|ALICE",
    "getlovegame|ALICE",
    "downhabit|ime|ALICE",
    "downhabit|url|ALICE",
    "userdown|127.0.0.1|ALICE|\\|a.txt*",
    "userup|127.0.0.1|ALICE|\\",
    "upsave|127.0.0.1|ALICE|12.zip",
    "downsave|127.0.0.1|ALICE|12",
    "delit|ALICE|\\a.txt*",
    "createfolder|ALICE|\\|new",
    "addlovegame|ALICE|12",
    "dellovegame|ALICE|12",
    "uphabit|ime|ALICE|\r\nzh|py",
    "uphabit|url|ALICE|\r\nhttp://a/?x|y",
};

class LoginKeyTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_TRUE(engine_.ready());
        // The habits a second process asks the running client to upload, "|" in both.
        const QString tapwell = tapwellFile(settings_.programFolder);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(toNativePath(tapwell)).absolutePath()));
        writeProfileValue(tapwell, QStringLiteral("UserHabit"), QStringLiteral("IME"),
                          QStringLiteral("zh|py"));
        writeProfileValue(tapwell, QStringLiteral("UserHabit"), QStringLiteral("URL"),
                          QStringLiteral("http://a/?x|y"));
        ASSERT_EQ(readProfileValue(tapwell, QStringLiteral("UserHabit"), QStringLiteral("IME")),
                  QStringLiteral("zh|py"));
    }

    // The next request, while the windows run.
    std::optional<std::string> nextRequest(int timeoutMs = 10000) {
        std::optional<std::string> got;
        waitUntil(
            [&] {
                got = engine_.nextRequest(5);
                return got.has_value();
            },
            timeoutMs);
        return got;
    }

    struct Session {
        std::string offered;  // the key the login offered
        std::vector<std::string> requests;  // every one after the login, to the exit's end
    };

    // Logs ALICE in through the window, the engine answering `loginReply`; has every
    // request that names her made once (the browser's start, the four transfers, a delete,
    // a new folder, a second process's favourites and habits) and exits, a log-out answered.
    Session logInWorkAndExit(const std::string& loginReply) {
        Session run;
        openLogin();
        EXPECT_EQ(nextRequest(), "diskinfo");
        box(login_, "Text1")->setText(QStringLiteral("alice"));
        box(login_, "Text2")->setText(QStringLiteral("pw12"));
        click(login_, "Command1");
        const std::optional<std::string> login = nextRequest();
        static const std::regex kOffer("userlogin\\|ALICE\\|pw12\\|rvzkey1=([0-9a-f]{32})");
        std::smatch match;
        if (!login || !std::regex_match(*login, match, kOffer)) {
            ADD_FAILURE() << "login: " << login.value_or("(none)");
            return run;
        }
        run.offered = match[1];
        engine_.reply(loginReply);

        const auto take = [&] {
            const std::optional<std::string> request = nextRequest();
            run.requests.push_back(request.value_or("(none)"));
        };
        take();  // the first listing
        engine_.reply("dirlist|*");
        take();  // the usage it brings
        engine_.reply("usersize|50|0");
        for (int i = 0; i < 3; ++i) take();  // favourites and habits, 500 ms apart

        if (!mavrel_ || !mavrel_->session()) {
            ADD_FAILURE() << "no browser";
            return run;
        }
        ClientSession& session = *mavrel_->session();
        // No engine connects: each transfer request ends at once and the next may go.
        session.setConnectWithinMs(1);
        const auto ended = [&] { return session.pending().kind == TransferKind::none; };
        EXPECT_TRUE(session.requestDownload({QStringLiteral("a.txt")},
                                            QString::fromStdString(scratch_.path())));
        take();
        EXPECT_TRUE(waitUntil(ended));
        EXPECT_TRUE(session.requestUpload(QStringLiteral("/tmp/"), {QStringLiteral("/tmp/x")},
                                          QStringLiteral("\\")));
        take();
        EXPECT_TRUE(waitUntil(ended));
        EXPECT_TRUE(session.requestSaveBackup(12));
        take();
        EXPECT_TRUE(waitUntil(ended));
        EXPECT_TRUE(session.requestSaveRestore(12));
        take();
        EXPECT_TRUE(waitUntil(ended));
        EXPECT_TRUE(session.channel()->send(QStringLiteral("delit|ALICE|\\a.txt*")).ok());
        take();
        EXPECT_TRUE(session.channel()->send(QStringLiteral("createfolder|ALICE|\\|new")).ok());
        take();
        const QString sent = QStringLiteral("sent");
        EXPECT_EQ(mavrel_->takeLocalRequest(QStringLiteral("lovegame add 12")), sent);
        take();
        EXPECT_EQ(mavrel_->takeLocalRequest(QStringLiteral("lovegame del 12")), sent);
        take();
        EXPECT_EQ(mavrel_->takeLocalRequest(QStringLiteral("habits")), sent);
        take();
        take();

        // The exit blocks this thread for the log-out's answer: the engine answers from
        // another one.
        std::thread engineSide([&] {
            const std::optional<std::string> request = engine_.nextRequest(5000);
            if (!request) return;
            run.requests.push_back(*request);
            if (request->starts_with("userlogout|")) engine_.reply("userlogoutok");
        });
        click(mavrel_, "Command8");
        // Ends the wait of a client that sent nothing at the exit; after whatever it sent.
        const auto marker = net::UdpSocket::open();
        EXPECT_TRUE(marker && marker->sendTo(packText("marker"),
                                             {net::kLoopback, StandInEngine::kPort}));
        engineSide.join();
        for (std::optional<std::string> request; run.requests.back() != "marker";) {
            request = engine_.nextRequest(5000);
            run.requests.push_back(request.value_or("marker"));
            if (!request) ADD_FAILURE() << "no marker";
        }
        run.requests.pop_back();
        settle();
        return run;
    }

    StandInEngine engine_;
};

// The requests of a client under `key`: the key the last field, before the text of uphabit.
std::vector<std::string> keyed(const std::vector<std::string>& plain, const std::string& key) {
    std::vector<std::string> out;
    for (std::string request : plain) {
        const std::string field = "rvzkey1=" + key;
        if (request.starts_with("uphabit|"))
            request.insert(request.find("\r\n"), field);
        else
            request += "|" + field;
        out.push_back(request);
    }
    out.push_back("userlogout|ALICE|rvzkey1=" + key);
    return out;
}

TEST_F(LoginKeyTest, OnlyAnEngineThatTookTheKeyUpGetsItAndEachLoginHasItsOwn) {
    const Session plain = logInWorkAndExit("userloginok");
    EXPECT_EQ(plain.requests, kPlainRequests);
    EXPECT_EQ(clientEnds_, 1);

    // Another tag is a login without the key, not a failed one.
    const Session other = logInWorkAndExit("userloginok|rvzkey2");
    EXPECT_EQ(other.requests, kPlainRequests);
    EXPECT_EQ(clientEnds_, 2);

    const Session taken = logInWorkAndExit("userloginok|rvzkey1");
    EXPECT_EQ(taken.requests, keyed(kPlainRequests, taken.offered));
    EXPECT_EQ(taken.requests[13],
              "uphabit|ime|ALICE|rvzkey1=" + taken.offered + "\r\nzh|py");
    EXPECT_EQ(clientEnds_, 3);

    EXPECT_EQ((std::set<std::string>{plain.offered, other.offered, taken.offered}).size(), 3u);
    for (const MessageRequest& message : messages_)
        EXPECT_EQ(message.text.toStdString().find(taken.offered), std::string::npos);
}

}  // namespace
}  // namespace ravizo::client
