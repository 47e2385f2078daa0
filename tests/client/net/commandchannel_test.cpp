// The command channel against the real engine and against a stand-in engine on
// 127.0.0.1:11436 that sends chosen reply datagrams.
#include "client/net/commandchannel.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "client/net/clientsettings.h"
#include "client/net/eventsocket.h"
#include "common/codec.h"
#include "common/net.h"
#include "common/profile.h"
#include "qtwait.h"
#include "support/engine_process.h"
#include "support/stand_in_engine.h"
#include "support/temp_dir.h"

namespace ravizo::client {
namespace {

using ravizo::testing::EngineProcess;
using ravizo::testing::pumpEvents;
using ravizo::testing::StandInEngine;
using ravizo::testing::TempDir;
using ravizo::testing::waitUntil;

// Turns a hex string into raw bytes so exact datagram contents can be compared.
std::string fromHex(const char* hex) { return QByteArray::fromHex(hex).toStdString(); }

// Which channel signals fired, in order, with their reply texts.
struct SignalLog {
    // One "name:reply" string per emission, kept in arrival order so tests can check both order
    // and count.
    std::vector<std::string> entries;

    void record(const char* name, const QString& reply) {
        entries.push_back(std::string(name) + ":" + reply.toStdString());
    }
    // Looks for an exact entry, which lets a test wait for one signal whatever else arrived before
    // it.
    bool has(const std::string& entry) const {
        for (const auto& e : entries)
            if (e == entry) return true;
        return false;
    }
};

// Records every emission of the named signals of `channel` in `log`.
template <typename Channel>
void logSignals(Channel& channel, SignalLog& log,
                std::initializer_list<std::pair<void (Channel::*)(const QString&), const char*>>
                    signalNames) {
    // Each pair connects one signal of the channel. The lambda holds log by reference, so log must
    // outlive those connections.
    for (const auto& [signal, name] : signalNames)
        QObject::connect(&channel, signal, [&log, name = name](const QString& reply) {
            log.record(name, reply);
        });
}

// replyArrived fires for every reply; each of the others fires only for its own reply word.
void logLoginSignals(LoginChannel& channel, SignalLog& log) {
    logSignals<LoginChannel>(channel, log,
                             {{&LoginChannel::replyArrived, "reply"},
                              {&LoginChannel::diskInfoArrived, "diskinfo"},
                              {&LoginChannel::registrationRefused, "regno"},
                              {&LoginChannel::registered, "regok"},
                              {&LoginChannel::loginRefused, "loginno"},
                              {&LoginChannel::loggedIn, "loginok"}});
}

// Replies without a signal here, such as delitok, getlovegame or downhabit, are acted on inside
// the channel.
void logMainSignals(MainChannel& channel, SignalLog& log) {
    logSignals<MainChannel>(channel, log,
                            {{&MainChannel::listingArrived, "listing"},
                             {&MainChannel::usageArrived, "usage"},
                             {&MainChannel::passwordRefused, "passno"},
                             {&MainChannel::passwordChanged, "passok"}});
}

class CommandChannelTest : public ::testing::Test {
protected:
    // The loopback server address sends requests to the local engine. The program folder is the
    // temporary folder, under which tests read and write Data/Tapwell.ini.
    ClientSettings makeSettings() const {
        ClientSettings settings;
        settings.serverAddress = QStringLiteral("127.0.0.1");
        settings.programFolder = QString::fromStdString(folder_.path());
        return settings;
    }

    TempDir folder_;
    // Declared after folder_, so makeSettings reads an already constructed temporary folder.
    const ClientSettings settings_ = makeSettings();
    // The user is ALICE in folder \photos\, so listing requests built from it read
    // dirlist|ALICE|\photos\.
    GuestFolder guest_{QStringLiteral("ALICE"), QStringLiteral("\\photos\\")};
};

TEST_F(CommandChannelTest, RequestsArePackedTextsToTheEnginePortAndEmptyOnesAreNotSent) {
    StandInEngine engine;
    ASSERT_TRUE(engine.ready());
    // A bare EventSocket set to UDP; after the send, its remote port shows where the datagram
    // went.
    EventSocket socket;
    socket.setProtocol(EventSocket::Udp);

    // An empty command counts as a successful send yet puts nothing on the wire, which the short
    // wait below confirms.
    EXPECT_TRUE(sendCommand(QString(), settings_.serverAddress, socket).ok());
    EXPECT_FALSE(engine.nextRawRequest(300).has_value());

    ASSERT_TRUE(
        sendCommand(QStringLiteral("userlogin|张三|pw"), settings_.serverAddress, socket).ok());
    // Fixed bytes: the channel packs with the codec that packText() is.
    EXPECT_EQ(engine.nextRawRequest(),
              fromHex("1400000000000000789c2b2d4e2dcac94fcfccab79ba67c1931d9d3505e50c0069160a1e"));
    EXPECT_EQ(socket.remotePort(), kEnginePort);

    // MainChannel builds its requests from guest_: the user name, then the folder path.
    MainChannel channel(settings_, guest_);
    ASSERT_TRUE(channel.requestListing().ok());
    EXPECT_EQ(engine.nextRequest(), "dirlist|ALICE|\\photos\\");
    ASSERT_TRUE(channel.requestUsage().ok());
    EXPECT_EQ(engine.nextRequest(), "usersize|ALICE");
}

// Default settings carry no server address. The send then reports a status that is not ok and
// carries the number 10039.
TEST_F(CommandChannelTest, WithoutAServerAddressTheSendFails) {
    MainChannel channel(ClientSettings{}, guest_);
    const SocketStatus status = channel.requestListing();
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(status.number(), 10039);
}

TEST_F(CommandChannelTest, DiskinfoFromTheRealEngineReachesTheLoginWindowHandler) {
    // The real engine starts with a configuration whose disk size and clear days come back in its
    // diskinfo reply as 512 and 30.
    EngineProcess engine("[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=512\r\nAUTOCLEAR=30\r\n");
    ASSERT_TRUE(engine.start());

    LoginChannel login(settings_);
    SignalLog log;
    logLoginSignals(login, log);
    ASSERT_TRUE(login.send(QStringLiteral("diskinfo")).ok());
    // Two entries are expected: replyArrived first, then the specific diskInfoArrived.
    ASSERT_TRUE(waitUntil([&] { return log.entries.size() == 2; }));
    EXPECT_EQ(log.entries,
              (std::vector<std::string>{"reply:diskinfo|512|30", "diskinfo:diskinfo|512|30"}));

    // The main window's table has no row for it: nothing happens there.
    MainChannel main(settings_, guest_);
    SignalLog mainLog;
    logMainSignals(main, mainLog);
    bool arrived = false;
    // dataArrival proves the reply reached the main socket, so an empty log below means it was
    // ignored, not lost.
    QObject::connect(&main.socket(), &EventSocket::dataArrival, [&] { arrived = true; });
    ASSERT_TRUE(main.send(QStringLiteral("diskinfo")).ok());
    ASSERT_TRUE(waitUntil([&] { return arrived; }));
    // Pumping events a little longer gives any late signal time to show up.
    pumpEvents(50);
    EXPECT_TRUE(mainLog.entries.empty());
}

// The login window's channel after its first request reached the stand-in.
class LoginChannelReplies : public CommandChannelTest {
protected:
    // The engine learns where to answer only once the client has sent. The diskinfo request does
    // that, and nextRequest consumes it so each test starts with an empty queue.
    void SetUp() override {
        CommandChannelTest::SetUp();
        ASSERT_TRUE(engine.ready());
        logLoginSignals(login, log);
        ASSERT_TRUE(login.send(QStringLiteral("diskinfo")).ok());
        ASSERT_TRUE(engine.nextRequest());
    }

    StandInEngine engine;
    LoginChannel login{settings_};
    SignalLog log;
};

TEST_F(LoginChannelReplies, LoginRepliesGoToTheirHandlersAndOthersOnlyStopTheTimer) {

    // Dispatch matches the exact lowercase reply word: USERLOGINOK and userloginok2 reach no
    // handler. diskinfo|128|0 matches on the word before the first bar, and an empty reply still
    // emits replyArrived with empty text.
    const std::pair<std::string, std::string> cases[] = {
        {"userregno", "regno"},      {"userregok", "regok"},
        {"userloginno", "loginno"},  {"userloginok", "loginok"},
        {"diskinfo|128|0", "diskinfo"},
        {"USERLOGINOK", ""},         {"userloginok2", ""},  {"", ""},
    };
    for (const auto& [reply, handler] : cases) {
        log.entries.clear();
        engine.reply(reply);
        // Every reply emits replyArrived, so waiting for a first entry works for every row; the
        // pump then lets a second entry arrive.
        ASSERT_TRUE(waitUntil([&] { return !log.entries.empty(); })) << reply;
        pumpEvents(20);
        std::vector<std::string> expected{"reply:" + reply};
        if (!handler.empty()) expected.push_back(handler + ":" + reply);
        EXPECT_EQ(log.entries, expected) << reply;
    }
}

TEST_F(LoginChannelReplies, DatagramsThatDoNotDecodeOrComeFromElsewhereAreIgnored) {

    // Both fakes keep the packed body and only alter the declared length at the front.
    std::string lying = packText("userloginok");
    lying.replace(0, 4, std::string("\xFF\xFF\xFF\xFF", 4));  // declares 4 GiB
    std::string bomb = packText("userloginok");
    bomb.replace(0, 4, std::string("\x00\x00\x00\x01", 4));  // 16 MiB from a few bytes
    const std::string junk[] = {
        lying, bomb, "short", std::string(8, '\0'),
        packText("userloginok").substr(0, 12),  // cut short
        "userloginok",                           // not packed at all
    };
    // All junk goes out from the engine's socket ahead of the genuine reply sent below.
    for (const std::string& bytes : junk) engine.replyRaw(bytes);

    // A well-formed reply from an address the client never wrote to.
    auto stranger = net::UdpSocket::bind(0, 0x7F000002);
    ASSERT_TRUE(stranger);
    // A socket on another loopback address sends a well-formed reply straight to the login
    // socket's port.
    stranger->sendTo(packText("userloginok"), net::Address{net::kLoopback, login.socket().localPort()});

    engine.reply("userloginno");
    ASSERT_TRUE(waitUntil([&] { return log.has("loginno:userloginno"); }));
    // Extra pumping gives the junk and the stranger's datagram time to show up. Only the genuine
    // reply and its handler may appear.
    pumpEvents(50);
    EXPECT_EQ(log.entries,
              (std::vector<std::string>{"reply:userloginno", "loginno:userloginno"}));
}

TEST_F(LoginChannelReplies, ARepliesLastCharacterGoesWhenTheSenderLeftOutTheNul) {
    // Unlike packText, packBytes adds no terminating zero byte, so the reader drops the real last
    // character and 300 arrives as 30.
    engine.replyRaw(packBytes("diskinfo|512|300"));
    ASSERT_TRUE(waitUntil([&] { return log.entries.size() == 2; }));
    EXPECT_EQ(log.entries.back(), "diskinfo:diskinfo|512|30");
}

class MainChannelReplies : public CommandChannelTest {
protected:
    // The listing request lets the engine learn the client's address. It also leaves one listing
    // awaited, which the alike test relies on.
    void SetUp() override {
        CommandChannelTest::SetUp();
        ASSERT_TRUE(engine_.ready());
        logMainSignals(channel_, log_);
        // The client speaks first; the stand-in learns where to answer.
        ASSERT_TRUE(channel_.requestListing().ok());
        ASSERT_EQ(engine_.nextRequest(), "dirlist|ALICE|\\photos\\");
    }

    // Sends `reply` and waits until the channel has taken it.
    void deliver(const std::string& reply) {
        // Waits for dataArrival rather than a channel signal, because many replies emit none.
        bool arrived = false;
        auto link = QObject::connect(&channel_.socket(), &EventSocket::dataArrival,
                                     [&] { arrived = true; });
        engine_.reply(reply);
        ASSERT_TRUE(waitUntil([&] { return arrived; })) << reply;
        // Disconnecting matters here: the lambda refers to the local arrived, which would dangle
        // once deliver returns.
        QObject::disconnect(link);
    }

    std::string tapwell(const char* section, const char* key) {
        // Reads the Tapwell.ini that favourites and habits replies write, using the shared profile
        // helper.
        return profile::get(folder_ / "Data/Tapwell.ini", section, key);
    }

    StandInEngine engine_;
    MainChannel channel_{settings_, guest_};
    SignalLog log_;
};

TEST_F(MainChannelReplies, FirstListingAsksForTheUsageOnce) {
    EXPECT_FALSE(channel_.listingShown());

    // The first listing is logged and triggers exactly one usersize request.
    deliver("dirlist|*photos|1*a.txt|0*");
    EXPECT_EQ(log_.entries, std::vector<std::string>{"listing:dirlist|*photos|1*a.txt|0*"});
    EXPECT_EQ(engine_.nextRequest(), "usersize|ALICE");
    EXPECT_TRUE(channel_.listingShown());

    // A second listing is logged too but requests nothing more; the short wait finds no usage
    // request.
    deliver("dirlist|*");
    EXPECT_EQ(log_.entries.size(), 2u);
    EXPECT_FALSE(engine_.nextRequest(300).has_value());
}

TEST_F(MainChannelReplies, DeleteConfirmationAsksForListingThenUsage) {
    // Changed after construction, yet the next listing below uses this path, so the channel reads
    // guest_ when it builds each request.
    guest_.path = QStringLiteral("\\");
    // delitok emits no signal but asks for the listing of the current folder and then the usage.
    deliver("delitok");
    EXPECT_EQ(engine_.nextRequest(), "dirlist|ALICE|\\");
    EXPECT_EQ(engine_.nextRequest(), "usersize|ALICE");
    EXPECT_TRUE(log_.entries.empty());
}

// Replies carry no request id; a caller learns whether one that looks alike is awaited.
TEST_F(MainChannelReplies, AlikeRequestsCountAsAwaitedUntilEachHadItsReplyOrItsTime) {
    const QString folderCommand = QStringLiteral("createfolder|ALICE|\\photos\\|new");
    const QString usage = QStringLiteral("usersize|ALICE");
    int handled = 0;
    QObject::connect(&channel_, &CommandChannel::replyHandled, [&] { ++handled; });
    // alikeAwaitedUntil returns a deadline. A create-folder command is answered with a listing, so
    // the listing still awaited from SetUp makes it count.
    EXPECT_FALSE(channel_.alikeAwaitedUntil(folderCommand).hasExpired()) << "the listing";
    // Nothing has asked for usage yet, so its deadline has already passed.
    EXPECT_TRUE(channel_.alikeAwaitedUntil(usage).hasExpired());
    EXPECT_TRUE(channel_.alikeAwaitedUntil(QStringLiteral("userup|1.2.3.4|ALICE|\\|x"))
                    .hasExpired())
        << "answered on a transfer connection";

    // Two requests now await a listing: the one from SetUp and this command.
    ASSERT_TRUE(channel_.send(folderCommand).ok());
    ASSERT_TRUE(engine_.nextRequest().has_value());
    deliver("usersize|512|1");  // asked by nobody: settles nothing
    deliver("dirlist|*");
    EXPECT_EQ(engine_.nextRequest(), "usersize|ALICE") << "after the first listing";
    EXPECT_FALSE(channel_.alikeAwaitedUntil(folderCommand).hasExpired()) << "one of two";
    // This second listing settles the last awaited one.
    deliver("dirlist|*new|1*");
    EXPECT_TRUE(channel_.alikeAwaitedUntil(folderCommand).hasExpired());
    // replyHandled fired once for each delivered reply: the unrequested usersize and both
    // listings.
    EXPECT_EQ(handled, 3);

    // The usage request is never answered: it stops counting after its time.
    EXPECT_FALSE(channel_.alikeAwaitedUntil(usage).hasExpired());
    // The unanswered usage request counts only until its time runs out, and waitUntil polls until
    // then.
    EXPECT_TRUE(waitUntil([&] { return channel_.alikeAwaitedUntil(usage).hasExpired(); }));
}

TEST_F(MainChannelReplies, RepliesForTheWindowsReachTheirHandlers) {
    // Reply words must match exactly, so Dirlist with a capital and delit without ok reach
    // nothing.
    const std::pair<std::string, std::string> cases[] = {
        {"usersize|512|12.5", "usage"},
        {"userpassno", "passno"},
        {"userpassok", "passok"},
        {"usersize|512|13", "usage"},  // a later reply of the same kind is applied too
        {"Dirlist|*", ""},
        {"delit", ""},
        {"nosuchreply|x", ""},
    };
    for (const auto& [reply, handler] : cases) {
        log_.entries.clear();
        deliver(reply);
        pumpEvents(20);
        if (handler.empty())
            EXPECT_TRUE(log_.entries.empty()) << reply;
        else
            EXPECT_EQ(log_.entries, std::vector<std::string>{handler + ":" + reply});
    }
    // None of these replies makes the channel ask the engine for anything, unlike delitok or a
    // first listing.
    EXPECT_FALSE(engine_.nextRequest(200).has_value());
}

TEST_F(MainChannelReplies, FavouritesAndHabitsAreStoredForTheCafeProgram) {
    // Starts with an existing favourites list, which the getlovegame replies replace.
    ravizo::testing::writeFile(folder_ / "Data/Tapwell.ini", "[LOVEGAME]\r\nIDLIST=1|\r\n");

    struct Case {
        std::string reply;
        const char* section;
        const char* key;
        std::string stored;
    };
    // A favourites reply stores the ids after its word as they are, empty included. A downhabit
    // reply stores the text after its first line break, under IME for ime and under URL otherwise,
    // keeping only up to the next break.
    const Case cases[] = {
        {"getlovegame|12|305|", "LOVEGAME", "IDLIST", "12|305|"},
        {"getlovegame|", "LOVEGAME", "IDLIST", ""},
        {"downhabit|ime|\r\n五笔|拼音", "UserHabit", "IME", "五笔|拼音"},
        {"downhabit|url|\r\nhttp://a.example/", "UserHabit", "URL", "http://a.example/"},
        {"downhabit|other|\r\nfirst\r\nsecond", "UserHabit", "URL", "first"},
        // Without a line break nothing is stored.
        {"downhabit|ime|no break", "UserHabit", "IME", "五笔|拼音"},
    };
    for (const Case& c : cases) {
        // Each favourites reply answers a fetch the channel made itself.
        if (c.reply.starts_with("getlovegame")) {
            ASSERT_TRUE(channel_.requestFavourites().ok());
            ASSERT_EQ(engine_.nextRequest(), "getlovegame|ALICE");
        }
        deliver(c.reply);
        EXPECT_EQ(tapwell(c.section, c.key), c.stored) << c.reply;
    }
    // Neither kind of reply emits a channel signal; the results exist only in the file.
    EXPECT_TRUE(log_.entries.empty());
}

TEST_F(MainChannelReplies, AFavouritesReplyALaterLocalChangeSupersededIsIgnored) {
    const auto file = folder_ / "Data/Tapwell.ini";
    ravizo::testing::writeFile(file, "[LOVEGAME]\r\nIDLIST=12|\r\n");
    ASSERT_TRUE(channel_.requestFavourites().ok());
    ASSERT_EQ(engine_.nextRequest(), "getlovegame|ALICE");
    // A second process adds game 7 while the reply is on its way.
    ASSERT_TRUE(profile::write(file, "LOVEGAME", "IDLIST", "12|7|"));
    // This reply answers a fetch made before the file changed, so it is dropped and the file keeps
    // 12|7|.
    deliver("getlovegame|12|");
    EXPECT_EQ(tapwell("LOVEGAME", "IDLIST"), "12|7|");
    // The engine may hold favourites the file lacks: it is asked once more, and only once.
    ASSERT_EQ(engine_.nextRequest(), "getlovegame|ALICE");
    ASSERT_TRUE(profile::write(file, "LOVEGAME", "IDLIST", "12|7|9|"));
    // A change (9 added) also overtook the second ask, so this reply is dropped as well, and no
    // third ask follows.
    deliver("getlovegame|12|7|305|");
    EXPECT_EQ(tapwell("LOVEGAME", "IDLIST"), "12|7|9|");
    EXPECT_EQ(engine_.nextRequest(300), std::nullopt);

    // A fetch after the change is applied once; the same reply again is not. The second ask
    // of a superseded fetch is applied like the first.
    ASSERT_TRUE(channel_.requestFavourites().ok());
    ASSERT_EQ(engine_.nextRequest(), "getlovegame|ALICE");
    ASSERT_TRUE(profile::write(file, "LOVEGAME", "IDLIST", "12|7|"));
    // Dropped because the file changed after this fetch; it triggers the ask below.
    deliver("getlovegame|12|9|");
    ASSERT_EQ(engine_.nextRequest(), "getlovegame|ALICE");
    // Nothing has changed since that ask, so this reply is written.
    deliver("getlovegame|12|7|305|");
    EXPECT_EQ(tapwell("LOVEGAME", "IDLIST"), "12|7|305|");
    ASSERT_TRUE(profile::write(file, "LOVEGAME", "IDLIST", "305|"));
    // The same reply again is not applied, and the file keeps the local 305|.
    deliver("getlovegame|12|7|305|");
    EXPECT_EQ(tapwell("LOVEGAME", "IDLIST"), "305|");
}

}  // namespace
}  // namespace ravizo::client
