// The disk browser's start, what it tells of deletes and new folders (refused, unanswered,
// names the disk cannot hold) and its transfer listener, against a stand-in engine that
// answers only what a test chooses.
#include <sys/socket.h>

#include <netinet/in.h>

#include "client/session/clientsession.h"
#include "client/ui/mavrel.h"
#include "client/ui/createfolder.h"
#include "client/ui/disklist.h"
#include "common/net.h"
#include "support/stand_in_engine.h"
#include "client/app/loginrecord.h"
#include "window_fixture.h"

namespace ravizo::client {
namespace {

using ravizo::testing::StandInEngine;

// A TCP connection to the browser's listener made from the loopback address `source`.
std::optional<net::TcpStream> connectFrom(std::uint32_t source) {
    // SOCK_CLOEXEC keeps the descriptor out of any program started through exec; a socket that
    // cannot be opened gives no stream at all.
    net::TcpStream stream(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!stream.valid()) return std::nullopt;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    // Binding to `source` before connecting sets the address the listener sees as the peer, which
    // is what lets a test make a connection look local; the zeroed port lets the system pick one.
    from.sin_addr.s_addr = htonl(source);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(net::kLoopback);
    // The target is the browser's fixed transfer port on loopback, so the window must already be
    // listening when this is called.
    to.sin_port = htons(Mavrel::kTransferPort);
    // A failed bind or connect gives nullopt, so callers assert on the result before using the
    // stream.
    if (::bind(stream.fd(), reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(stream.fd(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
        return std::nullopt;
    return stream;
}

// Each test drives Mavrel request by request: engine_ queues what the window sends and answers
// only when a test calls reply, so the order and timing of every answer are the test's to choose.
class MavrelStartTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The engine must be ready before the window exists, since load sends its first listing
        // request to it.
        ASSERT_TRUE(engine_.ready());
        // "ALICE" is the user every expected request carries; mavrel_ is a guarded pointer, so
        // tests can see when the window deletes itself.
        mavrel_ = new Mavrel(language_, settings_, QStringLiteral("ALICE"));
        // Ends of the client are counted into clientEnds_, which the port and exit tests read.
        countClientEnds(mavrel_.data());
        // Message boxes go to messages_ instead of opening, so tests can read their titles, texts
        // and icons.
        mavrel_->setMessageHandler(catchMessages());
        mavrel_->loadMenu();
    }

    // The next request that starts with `prefix` (others in between are passed over),
    // letting the window's events run while it waits.
    std::optional<std::string> nextRequest(const std::string& prefix = "",
                                           int timeoutMs = 3000) {
        // found stays empty when the timeout passes without a match, which callers test with
        // has_value.
        std::optional<std::string> found;
        waitUntil([&] {
            // A zero timeout only takes what is already queued, so waitUntil keeps the window's
            // events running; each pass drains every queued request, drops those that do not
            // match, and stops at the first whose text starts with `prefix` (rfind at 0), any
            // request matching the empty default.
            while (auto request = engine_.nextRequest(0))
                if (request->rfind(prefix, 0) == 0) {
                    found = request;
                    return true;
                }
            return false;
        }, timeoutMs);
        return found;
    }

    // Starts the window and answers its first listing with `listing`.
    void start(const std::string& listing) {
        // The expected request carries the user and the root path, a single backslash after
        // escaping.
        mavrel_->load();
        ASSERT_EQ(nextRequest(), "dirlist|ALICE|\\");
        engine_.reply(listing);
        // Enabled alone is not enough: the wait also needs the listing shown, so the rows are in
        // the view before a test selects them.
        ASSERT_TRUE(waitUntil([&] { return mavrel_->isEnabled() && listingShown(); }));
        // The requests that follow the first listing stay queued; later calls with a prefix pass
        // over them.
        pumpEvents(100);
    }
    bool listingShown() const { return mavrel_->session()->channel()->listingShown(); }

    StandInEngine engine_;
};

TEST_F(MavrelStartTest, StartsHiddenThenListsAndSendsTheStartUpRequestsInOrder) {
    mavrel_->load();
    // The window stays hidden until its first listing request is out, and is shown once it is.
    EXPECT_FALSE(mavrel_->isVisible());
    ASSERT_EQ(nextRequest(), "dirlist|ALICE|\\");
    EXPECT_TRUE(mavrel_->isVisible());
    // Each entry is name|flag between "*" marks, flag 1 for a folder and 0 for a file, as the
    // new-folder cases show, so this listing gives the two rows checked below.
    engine_.reply("dirlist|*docs|1*a.txt|0*");
    // The usage request comes only after the first listing's reply.
    EXPECT_EQ(nextRequest(), "usersize|ALICE");
    engine_.reply("usersize|512|12");
    // The game request and the two habit requests follow without waiting for replies, in this
    // order.
    EXPECT_EQ(nextRequest(), "getlovegame|ALICE");
    EXPECT_EQ(nextRequest(), "downhabit|ime|ALICE");
    EXPECT_EQ(nextRequest(), "downhabit|url|ALICE");
    ASSERT_TRUE(waitUntil([&] { return listModel()->rowCount() == 2; }));
    // A total of 512 and 12 used give the 500 free that the label shows next to the 512 total.
    ASSERT_TRUE(waitUntil([&] { return mavrel_->session()->freeSpace() == 500.0f; }));
    EXPECT_EQ(mavrel_->findChild<QLabel*>(QStringLiteral("Label1"))->text(),
              text("Mavrel", "TxT4") + " 500.00 MB" + text("Mavrel", "TxT5") + "512.00 MB");
    // Usage replies that are not numbers change nothing.
    engine_.reply("usersize|lots|12");
    pumpEvents(200);
    EXPECT_EQ(mavrel_->session()->freeSpace(), 500.0f);
    // Only the first listing brings a usage request.
    mavrel_->refresh();
    ASSERT_EQ(nextRequest(), "dirlist|ALICE|\\");
    engine_.reply("dirlist|*");
    // 700 ms without any request after the empty listing shows that no second usage request went
    // out.
    EXPECT_FALSE(nextRequest("", 700).has_value());
}

TEST_F(MavrelStartTest, ADeleteWithoutReplyGivesTheWindowBackAndSaysSo) {
    // A short reply timeout makes the unanswered delete give up well within the test's waits.
    mavrel_->setReplyTimeout(400);
    start("dirlist|*docs|1*a.txt|0*");
    listView()->selectAll();
    mavrel_->deleteSelected();
    // Each selected entry goes as its full path from the current folder, here the root, ended by
    // "*".
    EXPECT_EQ(nextRequest("delit|"), "delit|ALICE|\\docs*\\a.txt*");
    messages_.clear();  // the question
    // While the delete is out the window is disabled and shows a wait tip.
    EXPECT_FALSE(mavrel_->isEnabled());
    EXPECT_NE(shownWaitTip(), nullptr);
    // No reply is ever given: after the timeout the window asks for the listing again and tells of
    // the failure with TxT8.
    EXPECT_EQ(nextRequest("dirlist|"), "dirlist|ALICE|\\");
    EXPECT_TRUE(nextMessageIs("Mavrel", "TxT8"));
    EXPECT_TRUE(mavrel_->isEnabled());
    EXPECT_EQ(shownWaitTip(), nullptr);
}

TEST_F(MavrelStartTest, ADeleteTellsWhichEntriesTheEngineLeft) {
    start("dirlist|*docs|1*a.txt|0*b.txt|0*");
    listView()->selectAll();
    mavrel_->deleteSelected();
    // Three selected entries give three paths in listing order.
    ASSERT_EQ(nextRequest("delit|"), "delit|ALICE|\\docs*\\a.txt*\\b.txt*");
    messages_.clear();
    // A listing asked before the delete shows the entries before it: the wait goes on.
    engine_.reply("dirlist|*docs|1*a.txt|0*b.txt|0*");
    pumpEvents(200);
    EXPECT_FALSE(mavrel_->isEnabled());
    EXPECT_NE(shownWaitTip(), nullptr);
    EXPECT_TRUE(messages_.empty());

    // "delitok" ends the delete and brings a fresh listing of the same folder.
    engine_.reply("delitok");
    ASSERT_EQ(nextRequest("dirlist|"), "dirlist|ALICE|\\");
    // docs and b.txt are still there and a.txt is gone, so the report names the two that stayed.
    engine_.reply("dirlist|*docs|1*b.txt|0*");
    ASSERT_TRUE(waitUntil([&] { return !messages_.empty(); }));
    // TxT9 is followed by each entry left, one per line, in the order of the listing.
    EXPECT_EQ(messageTexts(), std::vector<QString>{text("Mavrel", "TxT9") + "\ndocs\nb.txt"});
    EXPECT_TRUE(mavrel_->isEnabled());
    EXPECT_EQ(shownWaitTip(), nullptr);

    // Everything gone: nothing to tell.
    messages_.clear();
    listView()->selectAll();
    mavrel_->deleteSelected();
    ASSERT_EQ(nextRequest("delit|"), "delit|ALICE|\\docs*\\b.txt*");
    engine_.reply("delitok");
    ASSERT_EQ(nextRequest("dirlist|"), "dirlist|ALICE|\\");
    engine_.reply("dirlist|*");
    ASSERT_TRUE(waitUntil([&] { return mavrel_->isEnabled(); }));
    pumpEvents(100);
    // Only the delete question, TxT1, was caught: no report follows when the listing holds none of
    // the selected entries.
    EXPECT_EQ(messageTexts(), std::vector<QString>{text("Mavrel", "TxT1")});
}

TEST_F(MavrelStartTest, ANewFolderIsCheckedInTheListingThatAnswersIt) {
    // Long enough for the listings a case feeds one by one, short enough that the unanswered cases
    // end in time.
    mavrel_->setReplyTimeout(1500);
    start("dirlist|*a.txt|0*");
    // The first listing answers the create; if it holds no folder "new" the window asks once more
    // and that listing decides; a file named "new" (flag 0) does not count; a second ask left
    // unanswered still ends in TxT6, and no answer at all ends in TxT7.
    struct Case {
        const char* what;
        std::vector<std::string> listings;  // the answer, then the listing asked once more
        const char* message;                // Mavrel's text; nullptr: none
    } cases[] = {
        {"made", {"dirlist|*new|1*a.txt|0*"}, nullptr},
        {"an earlier listing first", {"dirlist|*a.txt|0*", "dirlist|*new|1*a.txt|0*"}, nullptr},
        {"not made", {"dirlist|*a.txt|0*", "dirlist|*a.txt|0*"}, "TxT6"},
        {"a file of that name", {"dirlist|*new|0*", "dirlist|*new|0*"}, "TxT6"},
        {"not made, asked once more in vain", {"dirlist|*a.txt|0*"}, "TxT6"},
        {"no answer", {}, "TxT7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages_.clear();
        mavrel_->openCreateFolder();
        auto* dialog = topWindow<MavrelCreateFolder>("MavrelCreateFolder");
        ASSERT_NE(dialog, nullptr);
        box(dialog, "Text1")->setText(QStringLiteral("new"));
        click(dialog, "Command1");
        ASSERT_EQ(nextRequest("createfolder|"), "createfolder|ALICE|\\|new");
        EXPECT_FALSE(mavrel_->isEnabled());
        // The second listing is sent only after the window has asked again, so each reply answers
        // the request it belongs to.
        for (std::size_t i = 0; i < c.listings.size(); ++i) {
            if (i > 0) {
                ASSERT_EQ(nextRequest("dirlist|"), "dirlist|ALICE|\\");
            }
            engine_.reply(c.listings[i]);
        }
        ASSERT_TRUE(waitUntil([&] { return mavrel_->isEnabled(); }));
        if (c.message) {
            // TxT6 names the folder on a new line; TxT7 stands alone.
            const QString name = std::string(c.message) == "TxT6" ? "\nnew" : "";
            ASSERT_TRUE(waitUntil([&] { return !messages_.empty(); }));
            EXPECT_EQ(messageTexts(), std::vector<QString>{text("Mavrel", c.message) + name});
        } else {
            pumpEvents(100);
            EXPECT_TRUE(messages_.empty());
        }
        // What the disk holds now, after a timeout; then nothing is left waiting.
        while (engine_.nextRequest(300)) {
        }
        settle();
    }
}

TEST_F(MavrelStartTest, FolderNamesTheDiskCannotHoldAreRefusedWithTheirReason) {
    start("dirlist|*");
    const QString chinese85 = QString(85, QChar(0x6587));  // 255 bytes in UTF-8
    // The cases show the rules: spaces around a name are trimmed, and a name of only spaces closes
    // the dialog silently; the limit is 255 bytes of UTF-8, so 85 three-byte characters or 255 'a'
    // pass while one more byte, 90 such characters (270 bytes) or 256 'a' get TxT1; names of only
    // dots and spaces, separators, ":", "?", a double quote, "<", ">", control characters and a
    // lone surrogate get TxT2, while "..a" passes, and 300 dots get TxT2 rather than TxT1.
    struct Case {
        QString typed;
        const char* message;  // of MavrelCreateFolder; nullptr: sent
        QString sent;         // the name sent; empty: nothing
    } cases[] = {
        {"  My Stuff ", nullptr, "My Stuff"},
        {"..a", nullptr, "..a"},
        {"a.b c", nullptr, "a.b c"},
        {chinese85, nullptr, chinese85},
        {QString(255, u'a'), nullptr, QString(255, u'a')},
        {"   ", nullptr, ""},
        {chinese85 + u'x', "TxT1", ""},
        {QString(90, QChar(0x6587)), "TxT1", ""},
        {QString(256, u'a'), "TxT1", ""},
        {".", "TxT2", ""},
        {" .. ", "TxT2", ""},
        {"...", "TxT2", ""},
        {". .", "TxT2", ""},
        {"a\\b", "TxT2", ""},
        {"a/b", "TxT2", ""},
        {"C:x", "TxT2", ""},
        {"a?b", "TxT2", ""},
        {"a\"b", "TxT2", ""},
        {"a<b", "TxT2", ""},
        {"a>b", "TxT2", ""},
        {"a\tb", "TxT2", ""},
        {QStringLiteral("a") + QChar(0x7F), "TxT2", ""},
        {QStringLiteral("a") + QChar(0xD800), "TxT2", ""},
        {QString(300, u'.'), "TxT2", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        messages_.clear();
        mavrel_->openCreateFolder();
        const QPointer<MavrelCreateFolder> dialog =
            topWindow<MavrelCreateFolder>("MavrelCreateFolder");
        ASSERT_NE(dialog, nullptr);
        box(dialog, "Text1")->setText(c.typed);
        // Return in the box submits as the button does.
        QTest::keyClick(box(dialog, "Text1"), Qt::Key_Return);
        if (c.message) {
            EXPECT_TRUE(nextMessageIs("MavrelCreateFolder", c.message));
            EXPECT_FALSE(nextRequest("createfolder|", 100).has_value());
            // The dialog stays for another name.
            ASSERT_FALSE(dialog.isNull());
            EXPECT_TRUE(dialog->isVisible());
            // The box still holds the text as typed, untrimmed.
            EXPECT_EQ(box(dialog, "Text1")->text(), c.typed);
            // Closing the dialog here lets the next case open a fresh one.
            dialog->unload();
        } else if (c.sent.isEmpty()) {
            // A name of only spaces sends nothing and says nothing; the dialog still closes, as
            // the checks below show.
            EXPECT_FALSE(nextRequest("createfolder|", 100).has_value());
            EXPECT_TRUE(messages_.empty());
        } else {
            EXPECT_EQ(nextRequest("createfolder|"),
                      "createfolder|ALICE|\\|" + c.sent.toStdString());
            // A listing that holds the folder ends the create without a message.
            engine_.reply("dirlist|*" + c.sent.toStdString() + "|1*");
            ASSERT_TRUE(waitUntil([&] { return mavrel_->isEnabled(); }));
            EXPECT_TRUE(messages_.empty());
        }
        settle();
        EXPECT_TRUE(dialog.isNull());
        EXPECT_TRUE(mavrel_->isEnabled());
    }
}

TEST_F(MavrelStartTest, APortAlreadyTakenEndsTheClientWithTheFixedMessage) {
    // The test holds the transfer port itself, so the window's listener cannot take it.
    const auto taken = net::TcpListener::listen(Mavrel::kTransferPort);
    ASSERT_TRUE(taken.has_value());
    // A login record is written first so the test can see the failed start clear it.
    writeLoginUser(QStringLiteral("ALICE"));
    mavrel_->load();
    ASSERT_TRUE(waitUntil([&] { return clientEnds_ == 1; }));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].title, QStringLiteral("Message"));
    EXPECT_EQ(messages_[0].text, QStringLiteral("11437 Port is Used!"));
    EXPECT_EQ(messages_[0].icon, MessageIcon::Question);
    // Running the deferred deletes completes the window's own deletion, after which the guarded
    // pointer is null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(mavrel_.isNull());
    // The "Quorrel" settings, kept in the scratch folder main sets up, hold no keys once the
    // client has ended.
    EXPECT_TRUE(QSettings(QStringLiteral("Quorrel")).allKeys().isEmpty());
}

TEST_F(MavrelStartTest, WithNothingPendingTheListenerHandsLocalConnectionsOn) {
    mavrel_->load();
    // The listener exists only once the session does, so the test waits for both before
    // connecting.
    ASSERT_TRUE(waitUntil([&] { return mavrel_->session() && mavrel_->session()->listener(); }));
    mavrel_->hide();
    int offered = 0;
    QObject::connect(mavrel_->session(), &ClientSession::localConnectionOffered, mavrel_,
                     [&] { ++offered; });

    // From this computer: a hand-over of a second client process. A hidden window stays
    // hidden.
    auto local = connectFrom(net::kLoopback);
    // The connection comes from the loopback address, which the listener takes as this computer.
    ASSERT_TRUE(local);
    ASSERT_TRUE(waitUntil([&] { return offered == 1; }));
    EXPECT_FALSE(mavrel_->isVisible());
    // The hand-over starts no transfer.
    EXPECT_EQ(mavrel_->session()->runningKind(), TransferKind::none);
}

}  // namespace
}  // namespace ravizo::client
