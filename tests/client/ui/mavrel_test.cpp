// The disk browser against the real engine, reached through the login window: walking the
// disk, creating and deleting folders, changing the password, the listing rules, keys,
// menus, hiding and the exit.
#include "client/session/clientsession.h"
#include "client/ui/mavrel.h"

#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <filesystem>

#include "client/ui/createfolder.h"
#include "client/ui/disklist.h"
#include "client/ui/rmenu.h"
#include "client/ui/setpass.h"
#include "common/net.h"
#include "client/util/paths.h"
#include "support/engine_process.h"
#include "support/temp_dir.h"
#include "window_fixture.h"

namespace ravizo::client {
namespace {

using ravizo::testing::EngineProcess;

// Every test here logs in through the login window against a real engine process, then checks the
// disk both in the browser's list and directly in the engine's storage folder.
class MavrelTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The test stops here if the engine process cannot be started.
        ASSERT_TRUE(engine_.start());
    }

    // Logs in as `user` and counts the listings that arrive from then on.
    void logIn(const QString& user, const QString& password = QStringLiteral("pw12")) {
        // The registration's message stays in messages_, which later tests clear or count.
        ASSERT_TRUE(registerAndLogIn(user, password));
        // Connected after the login, so listings_ counts only the listings that come later; tests
        // read it into `before` and wait for it to grow.
        QObject::connect(mavrel_->session()->channel(), &MainChannel::listingArrived,
                         [this] { ++listings_; });
    }

    std::vector<QString> entries() const {
        std::vector<QString> texts;
        // Row texts in model order, ".." included when it is shown.
        for (const auto& entry : listModel()->entries()) texts.push_back(entry.text);
        return texts;
    }
    int row(const QString& name) const {
        const auto& all = listModel()->entries();
        // A linear search that returns the first row with that text, or -1 when there is none.
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].text == name) return static_cast<int>(i);
        return -1;
    }
    int image(const QString& name) const {
        const int at = row(name);
        // The entry's image index, or -1 when no row has that name.
        return at < 0 ? -1 : listModel()->entries()[static_cast<std::size_t>(at)].image;
    }
    void select(std::initializer_list<QString> names) {
        QItemSelectionModel* selection = listView()->selectionModel();
        // The old selection is cleared first, so only the named rows end up selected.
        selection->clearSelection();
        for (const QString& name : names)
            selection->select(listModel()->index(row(name)), QItemSelectionModel::Select);
    }
    void doubleClick(const QString& name) {
        DiskListView* list = listView();
        // The click goes to the viewport at the centre of the row's rectangle, since an item view
        // takes its mouse events there.
        const QRect rect = list->visualRect(listModel()->index(row(name)));
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }
    // Waits for the next listing after `before` listings and returns whether it came.
    bool nextListing(int before) {
        return waitUntil([&] { return listings_ > before; });
    }
    // The engine keeps each user's files under the upper-case user name, so tests pass "ALICE" for
    // the login "alice".
    std::string disk(const char* user) const { return engine_.storageRoot() + user + "/Disk/"; }

    // With DISKSIZE=512 an empty disk reports 512 free after login.
    EngineProcess engine_{"[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=512\r\nAUTOCLEAR=30\r\n"};
    int listings_ = 0;
};

TEST_F(MavrelTest, LogInCreateOpenGoUpAndDeleteAFolder) {
    logIn(QStringLiteral("alice"));
    // The login name comes back upper-cased in the title and in the session.
    EXPECT_EQ(mavrel_->windowTitle(), QStringLiteral("ALICE - ") + text("Mavrel", "Caption"));
    EXPECT_EQ(mavrel_->size(), QSize(Mavrel::kWidth, Mavrel::kHeight));
    EXPECT_EQ(mavrel_->session()->user(), QStringLiteral("ALICE"));
    EXPECT_EQ(mavrel_->session()->currentPath(), QStringLiteral("\\"));
    EXPECT_EQ(mavrel_->session()->localAddress(), QStringLiteral("127.0.0.1"));
    // The login record holds the window's handle as a decimal number, and the user name.
    EXPECT_EQ(loginRecord("sHwnd"), QString::number(mavrel_->winId()));
    EXPECT_EQ(loginRecord("UserName"), QStringLiteral("ALICE"));
    EXPECT_FLOAT_EQ(mavrel_->session()->freeSpace(), 512.0f);
    settle();
    EXPECT_TRUE(login_.isNull());
    EXPECT_TRUE(entries().empty());  // the top of an empty disk: not even ".."

    // Command1 opens the new-folder dialog and disables the browser until it closes.
    click(mavrel_, "Command1");
    MavrelCreateFolder* dialog = topWindow<MavrelCreateFolder>("MavrelCreateFolder");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(mavrel_->isEnabled());
    EXPECT_EQ(dialog->windowTitle(), text("MavrelCreateFolder", "Caption"));
    // The spaces around the name are trimmed, both in the list and on disk.
    box(dialog, "Text1")->setText(QStringLiteral("  My Stuff  "));
    click(dialog, "Command1");
    ASSERT_TRUE(waitUntil([&] { return entries() == std::vector<QString>{"My Stuff"}; }));
    EXPECT_TRUE(mavrel_->isEnabled());
    EXPECT_TRUE(std::filesystem::is_directory(disk("ALICE") + "My Stuff"));
    settle();
    EXPECT_EQ(topWindow<MavrelCreateFolder>("MavrelCreateFolder"), nullptr);

    select({QStringLiteral("My Stuff")});
    doubleClick(QStringLiteral("My Stuff"));
    // The path changes as soon as the folder is opened, before its listing comes; inside a folder
    // it starts and ends with a backslash.
    EXPECT_EQ(mavrel_->session()->currentPath(), QStringLiteral("\\My Stuff\\"));
    // An empty subfolder still lists "..", unlike the top of the disk.
    ASSERT_TRUE(waitUntil([&] { return entries() == std::vector<QString>{".."}; }));
    EXPECT_EQ(image(QStringLiteral("..")), kParentImage);

    // Command2 goes up one folder.
    click(mavrel_, "Command2");
    EXPECT_EQ(mavrel_->session()->currentPath(), QStringLiteral("\\"));
    ASSERT_TRUE(waitUntil([&] { return entries() == std::vector<QString>{"My Stuff"}; }));

    select({QStringLiteral("My Stuff")});
    // Command5 deletes the selection after asking; the answer given lets it go on, as the folder
    // vanishing from disk shows.
    click(mavrel_, "Command5");
    ASSERT_EQ(messages_.size(), 2u);  // the registration's, then the question
    EXPECT_EQ(messages_.back().text, text("Mavrel", "TxT1"));
    EXPECT_EQ(messages_.back().buttons, MessageButtons::YesNo);
    EXPECT_EQ(messages_.back().icon, MessageIcon::None);
    // The window stays disabled with a wait tip until the listing after the delete arrives.
    EXPECT_FALSE(mavrel_->isEnabled());
    EXPECT_NE(shownWaitTip(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return entries().empty() && mavrel_->isEnabled(); }));
    EXPECT_EQ(shownWaitTip(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(disk("ALICE") + "My Stuff"));
}

TEST_F(MavrelTest, ANewFolderThatIsNotMadeIsReported) {
    logIn(QStringLiteral("fay1"));
    // A file named "notes" is what makes the third case fail in the engine.
    ravizo::testing::writeFile(disk("FAY1") + "notes", "a file");
    // A refresh so the list shows the file before the cases start.
    const int before = listings_;
    mavrel_->refresh();
    ASSERT_TRUE(nextListing(before));
    // Drops the registration's message.
    messages_.clear();

    // ".." and a 270-byte name are refused by the dialog itself; "notes" reaches the engine and is
    // refused there with Mavrel's TxT6.
    const struct {
        QString name;
        const char* section;
        const char* key;
    } cases[] = {
        {QStringLiteral(".."), "MavrelCreateFolder", "TxT2"},
        {QString(90, QChar(0x6587)), "MavrelCreateFolder", "TxT1"},  // 270 bytes
        {QStringLiteral("notes"), "Mavrel", "TxT6"},  // the engine cannot make it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        click(mavrel_, "Command1");
        const QPointer<MavrelCreateFolder> dialog =
            topWindow<MavrelCreateFolder>("MavrelCreateFolder");
        ASSERT_NE(dialog, nullptr);
        box(dialog, "Text1")->setText(c.name);
        click(dialog, "Command1");
        // Either refusal ends in exactly one message; the wait covers the engine's round trip.
        ASSERT_TRUE(waitUntil([&] { return !messages_.empty(); }));
        // A name refused here keeps the dialog open for another.
        const bool kept = dialog && dialog->isVisible();
        EXPECT_EQ(kept, std::string(c.section) == "MavrelCreateFolder");
        // Only Mavrel's message adds the name on a new line.
        const QString suffix = kept ? QString() : u'\n' + c.name;
        EXPECT_EQ(messageTexts(), std::vector<QString>{text(c.section, c.key) + suffix});
        messages_.clear();
        // A dialog that stayed open is closed here so the next case opens a fresh one.
        if (kept) dialog->unload();
        settle();
        EXPECT_TRUE(mavrel_->isEnabled());
    }
    // The disk holds what it held.
    EXPECT_EQ(ravizo::testing::readFile(disk("FAY1") + "notes"), "a file");
    // One entry in the disk folder: nothing was made beside the file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(disk("FAY1")),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_EQ(entries(), std::vector<QString>{"notes"});
}

TEST_F(MavrelTest, PasswordDialogChecksLocallyAndClosesWhenTheEngineAccepts) {
    logIn(QStringLiteral("bob1"), QStringLiteral("oldpw"));
    // Command6 opens the password dialog and disables the browser.
    click(mavrel_, "Command6");
    SetPass* dialog = topWindow<SetPass>("SetPass");
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(mavrel_->isEnabled());
    EXPECT_EQ(dialog->windowTitle(), text("SetPass", "Caption"));

    // Only the new password is filtered.
    QTest::keyClicks(box(dialog, "Text1"), QStringLiteral("x-y."));
    QTest::keyClicks(box(dialog, "Text2"), QStringLiteral("x-y."));
    EXPECT_EQ(box(dialog, "Text1")->text(), QStringLiteral("x-y."));
    EXPECT_EQ(box(dialog, "Text2")->text(), QStringLiteral("xy"));

    // The mismatch of "abc" and "abcd" is told before the length is checked; 3 and 21 characters
    // share SetPass TxT2 while the 6-character "newpw1" passes the local checks, and with a wrong
    // old password it is refused by the engine with TxT1.
    struct Case {
        const char* oldPassword;
        const char* newPassword;
        const char* confirm;
        const char* section;
        const char* key;
    } cases[] = {
        {"oldpw", "abc", "abcd", "Login", "TxT4"},  // the comparison comes first
        {"oldpw", "abc", "abc", "SetPass", "TxT2"},
        {"oldpw", "a23456789012345678901", "a23456789012345678901", "SetPass", "TxT2"},
        {"wrong", "newpw1", "newpw1", "SetPass", "TxT1"},  // the engine's refusal
    };
    messages_.clear();  // the registration's
    for (const Case& c : cases) {
        box(dialog, "Text1")->setText(QString::fromUtf8(c.oldPassword));
        box(dialog, "Text2")->setText(QString::fromUtf8(c.newPassword));
        box(dialog, "Text3")->setText(QString::fromUtf8(c.confirm));
        // Return in the confirm box submits.
        QTest::keyClick(box(dialog, "Text3"), Qt::Key_Return);
        EXPECT_TRUE(nextMessageIs(c.section, c.key)) << c.newPassword;
        // Each refusal leaves the same dialog open with the old password kept.
        EXPECT_EQ(topWindow<SetPass>("SetPass"), dialog);
        EXPECT_EQ(box(dialog, "Text1")->text(), QString::fromUtf8(c.oldPassword));
    }

    // Guarded, since the dialog may be deleted as well as hidden once the engine accepts.
    const QPointer<SetPass> dialogOpen = dialog;
    box(dialog, "Text1")->setText(QStringLiteral("oldpw"));
    box(dialog, "Text2")->setText(QStringLiteral("newpw1"));
    box(dialog, "Text3")->setText(QStringLiteral("newpw1"));
    click(dialog, "Command1");
    ASSERT_TRUE(waitUntil([&] { return dialogOpen.isNull() || !dialogOpen->isVisible(); }));
    settle();
    EXPECT_EQ(topWindow<SetPass>("SetPass"), nullptr);
    // An accepted change shows no message.
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(mavrel_->isEnabled());
    // A direct login with the new password shows the engine stored it.
    EXPECT_EQ(ravizo::testing::request("userlogin|BOB1|newpw1", 10000), "userloginok");

    // Cancel closes without a request.
    click(mavrel_, "Command6");
    ASSERT_NE(topWindow<SetPass>("SetPass"), nullptr);
    click(topWindow<SetPass>("SetPass"), "Command2");
    settle();
    EXPECT_EQ(topWindow<SetPass>("SetPass"), nullptr);
    EXPECT_TRUE(mavrel_->isEnabled());
}

TEST_F(MavrelTest, ListingRulesAndNavigationThroughEntriesOfEveryKind) {
    logIn(QStringLiteral("carol"));
    namespace fs = std::filesystem;
    fs::create_directories(disk("CAROL") + "f");
    fs::create_directories(disk("CAROL") + "sub");
    for (const char* file : {"a.txt", "B.TXT", "x", "noext", "song.mp3"})
        ravizo::testing::writeFile(disk("CAROL") + file, "data");

    int before = listings_;
    browserMenu("menua1")->actions().value(0)->trigger();  // refresh
    ASSERT_TRUE(nextListing(before));
    EXPECT_EQ(row(QStringLiteral("x")), -1);  // a one-character file name is not shown
    EXPECT_EQ(image(QStringLiteral("f")), kFolderImage);
    EXPECT_EQ(image(QStringLiteral("sub")), kFolderImage);
    // A name without "." shows the folder image although it is a file on disk, yet it sorts with
    // the files below.
    EXPECT_EQ(image(QStringLiteral("noext")), kFolderImage);
    EXPECT_GE(image(QStringLiteral("a.txt")), kFirstFileImage);
    // The image follows the extension regardless of case.
    EXPECT_EQ(image(QStringLiteral("a.txt")), image(QStringLiteral("B.TXT")));
    EXPECT_NE(image(QStringLiteral("song.mp3")), image(QStringLiteral("a.txt")));
    EXPECT_EQ(listModel()->images().size(), 4);
    // Folders first, files after.
    EXPECT_LT(std::max(row(QStringLiteral("f")), row(QStringLiteral("sub"))),
              std::min({row(QStringLiteral("a.txt")), row(QStringLiteral("noext"))}));

    // A file does nothing on a double-click; a file without "." opens like a folder.
    select({QStringLiteral("a.txt")});
    before = listings_;
    // A file brings no listing within 300 ms and leaves the path as it was.
    doubleClick(QStringLiteral("a.txt"));
    pumpEvents(300);
    EXPECT_EQ(listings_, before);
    EXPECT_EQ(mavrel_->session()->currentPath(), QStringLiteral("\\"));
    select({QStringLiteral("noext")});
    // The path takes the name at once and a listing follows.
    doubleClick(QStringLiteral("noext"));
    EXPECT_EQ(mavrel_->session()->currentPath(), QStringLiteral("\\noext\\"));
    ASSERT_TRUE(nextListing(before));

    // ".." leads back; the up button at the top stays there and still asks.
    before = listings_;
    // From the "noext" folder the up button returns to the root.
    click(mavrel_, "Command2");
    ASSERT_TRUE(nextListing(before));
    EXPECT_EQ(mavrel_->session()->currentPath(), QStringLiteral("\\"));
    before = listings_;
    // At the root it stays at the root yet still asks for a listing, which nextListing sees.
    click(mavrel_, "Command2");
    ASSERT_TRUE(nextListing(before));
    EXPECT_EQ(mavrel_->session()->currentPath(), QStringLiteral("\\"));

    select({QStringLiteral("sub")});
    doubleClick(QStringLiteral("sub"));
    ASSERT_TRUE(waitUntil([&] { return entries() == std::vector<QString>{".."}; }));
    select({QStringLiteral("..")});
    // ".." does what the up button does.
    doubleClick(QStringLiteral(".."));
    EXPECT_EQ(mavrel_->session()->currentPath(), QStringLiteral("\\"));
    ASSERT_TRUE(waitUntil([&] { return row(QStringLiteral("sub")) >= 0; }));
}

TEST_F(MavrelTest, KeysMenusHooksAndHiding) {
    logIn(QStringLiteral("dave"));
    std::filesystem::create_directories(disk("DAVE") + "inner/deeper");
    ravizo::testing::writeFile(disk("DAVE") + "inner/file.txt", "data");
    int before = listings_;
    mavrel_->refresh();
    ASSERT_TRUE(nextListing(before));
    select({QStringLiteral("inner")});
    doubleClick(QStringLiteral("inner"));
    // Three rows: "..", the folder "deeper" and "file.txt".
    ASSERT_TRUE(waitUntil([&] { return entries().size() == 3; }));

    DiskListView* list = listView();
    // Ctrl+A selects every row, ".." as well, but selectionList leaves ".." out.
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(list->selectedRows(), (std::vector<int>{0, 1, 2}));  // ".." included
    EXPECT_EQ(mavrel_->selectionList(), (QStringList{"deeper", "file.txt"}));

    // Delete key: the question first; No sends nothing.
    answer_ = MessageAnswer::No;
    messages_.clear();
    // The Delete key asks the same question as Command5; answering No leaves the window enabled
    // with no wait tip.
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(messageTexts(), std::vector<QString>{text("Mavrel", "TxT1")});
    EXPECT_TRUE(mavrel_->isEnabled());
    EXPECT_EQ(shownWaitTip(), nullptr);
    // Only ".." selected: the question, then nothing to send.
    answer_ = MessageAnswer::Yes;
    messages_.clear();
    select({QStringLiteral("..")});
    // actions() counts separators too, so index 4 reaches menua7, the fourth caption.
    browserMenu("menua1")->actions().value(4)->trigger();  // menua7
    EXPECT_EQ(messages_.size(), 1u);
    EXPECT_TRUE(mavrel_->isEnabled());
    EXPECT_EQ(shownWaitTip(), nullptr);
    // 300 ms with the row count unchanged shows that no delete went out.
    pumpEvents(300);
    EXPECT_EQ(entries().size(), 3u);

    // The menus, with their captions from the language file.
    QMenu* menu = browserMenu("menua1");
    QStringList captions;
    // Separators are skipped so only captions are compared.
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) captions << action->text();
    EXPECT_EQ(captions, (QStringList{text("Mavrel", "menua2"), text("Mavrel", "menua3"),
                                     text("Mavrel", "menua6"), text("Mavrel", "menua7")}));
    // A right-click on the list opens menua1.
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, QPoint(300, 300));
    EXPECT_TRUE(menu->isVisible());
    menu->close();
    // Command4 opens menua3.
    click(mavrel_, "Command4");
    EXPECT_TRUE(browserMenu("menua3")->isVisible());
    browserMenu("menua3")->close();

    // A drop becomes the session's pending upload of the dropped items.
    ravizo::testing::TempDir dropFolder;
    ravizo::testing::writeFile(dropFolder / "a b.txt", "a");
    ravizo::testing::writeFile(dropFolder / "Pictures/p.png", "p");
    // A file and a folder are dropped; the upload lists the folder by the file inside it.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(dropFolder / "a b.txt")),
                  QUrl::fromLocalFile(QString::fromStdString(dropFolder / "Pictures"))});
    // The source proposes a move, as file managers do; an upload copies.
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(QPoint(50, 50), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    QDropEvent drop(QPointF(50, 50), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    // A second drop while that upload waits sends nothing: not accepted, which the source
    // hears as IgnoreAction (client_ui_drag_tests drags for real).
    QDropEvent second(QPointF(50, 50), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &second);
    EXPECT_FALSE(second.isAccepted());
    // The pending upload holds the kind, the base folder and one path per file.
    const PendingTransfer& pending = mavrel_->session()->pending();
    EXPECT_EQ(pending.kind, TransferKind::fileUpload);
    // The base is the drop folder in client form, ending with a backslash; each list entry is the
    // base plus the item's relative path with backslashes, the folder replaced by its file.
    const QString base = toClientPath(QString::fromStdString(dropFolder.path())) + u'\\';
    EXPECT_EQ(pending.uploadBase, base);
    EXPECT_EQ(pending.uploadList,
              (QStringList{base + QStringLiteral("a b.txt"), base + QStringLiteral("Pictures\\p.png")}));

    // The close button and Command7 only hide; the client goes on.
    emit mavrel_->closeClicked();
    EXPECT_FALSE(mavrel_->isVisible());
    // bringToFront shows the hidden window again.
    mavrel_->bringToFront();
    EXPECT_TRUE(mavrel_->isVisible());
    click(mavrel_, "Command7");
    EXPECT_FALSE(mavrel_->isVisible());
    // Neither way of hiding ends the client or clears the login record.
    EXPECT_EQ(clientEnds_, 0);
    EXPECT_FALSE(loginRecord("UserName").isEmpty());
}

TEST_F(MavrelTest, ExitUnloadsEveryWindowClosesTheSocketsAndEndsTheClient) {
    logIn(QStringLiteral("erin"));
    click(mavrel_, "Command6");
    ASSERT_NE(topWindow<SetPass>("SetPass"), nullptr);
    EXPECT_FALSE(mavrel_->isEnabled());
    // A listing that arrives meanwhile enables the window, the dialog still open.
    const int before = listings_;
    mavrel_->refresh();
    ASSERT_TRUE(nextListing(before));
    EXPECT_TRUE(mavrel_->isEnabled());
    ASSERT_NE(topWindow<SetPass>("SetPass"), nullptr);
    const QPointer<SetPass> dialog = topWindow<SetPass>("SetPass");
    // The menus' holder is a child found by name, watched to see that the exit deletes it.
    const QPointer<RMenu> menu = mavrel_->findChild<RMenu*>(QStringLiteral("RMenu"));
    // A wait tip is raised by hand so the exit has one to remove.
    mavrel_->session()->events().waitTip(QStringLiteral("busy"));
    ASSERT_NE(shownWaitTip(), nullptr);

    // Command8 is the exit.
    click(mavrel_, "Command8");
    settle();
    EXPECT_TRUE(mavrel_.isNull());
    EXPECT_TRUE(dialog.isNull());
    EXPECT_TRUE(menu.isNull());
    EXPECT_EQ(shownWaitTip(), nullptr);
    EXPECT_EQ(clientEnds_, 1);
    // The login record is cleared by the exit.
    EXPECT_TRUE(QSettings(QStringLiteral("Quorrel")).allKeys().isEmpty());
    EXPECT_EQ(language_.getBigNu(), 0);
    // The transfer port can be listened on again, so the window's listener was closed.
    EXPECT_TRUE(net::TcpListener::listen(Mavrel::kTransferPort, net::kLoopback).has_value());
}

}  // namespace
}  // namespace ravizo::client
