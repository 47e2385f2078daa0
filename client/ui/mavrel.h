// Mavrel: the disk browser, the window the guest works in after the login. It lists one
// folder of the guest's disk (CurrentPath), walks the folders, shows the free space and
// offers eight buttons: new folder, up, download, upload, delete, password, hide, exit.
//
// It owns the client's session (client/session): the command socket (MySocket) and the
// transfer listener on TCP 11437 (TCPListen), both opened when the window starts, 100 ms
// after load(); a failure there shows "11437 Port is Used!" and ends the client. The
// buttons and menus for downloads and uploads call the session; the game saves follow it.
//
// The close button only hides the window; unload() (the exit button, or a close request
// from another instance) tidies everything up and ends the client.
//
// A delete or a new folder disables the window until the engine's answer, or for at most
// kReplyTimeoutMs. The guest is told what did not happen: entries still listed after the
// delete's answer, a folder missing from the listing that answers its request (asked once
// more before it counts), or no answer at all, after which the listing is asked for again.
// UI thread only.
#pragma once

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

#include "client/net/clientsettings.h"
#include "client/net/loginkey.h"
#include "client/ui/listing.h"
#include "client/ui/skinnedwindow.h"
#include "client/ui/windowevents.h"
#include "common/ports.h"

class QLabel;
class QProgressBar;
class QToolButton;

namespace ravizo::client {

class mLanguage;
class ClientSession;
class GameSaves;
class DiskListModel;
class DiskListView;
class MainChannel;
class MavrelCreateFolder;
class RMenu;
class SetPass;

class Mavrel : public SkinnedWindow {
    Q_OBJECT

public:
    static constexpr int kWidth = 561;
    static constexpr int kHeight = 603;
    static constexpr quint16 kTransferPort = ravizo::kTransferPort;
    static constexpr int kStartDelayMs = 100;
    static constexpr int kRequestSpacingMs = 500;
    static constexpr int kReplyTimeoutMs = 10000;

    // Built hidden with the built-in texts, for `user` (upper case); `language` is released
    // when the window unloads. `key`, the login key the engine took up, goes to the
    // session when the window starts.
    Mavrel(mLanguage& language, ClientSettings settings, const QString& user,
           QWidget* parent = nullptr, LoginKey key = {});
    ~Mavrel() override;

    // Starts the window 100 ms later: sockets, listener, shown, first listing, then the
    // three start-up requests 500 ms apart.
    void load();
    // Loads the context menu and gives it its captions.
    void loadMenu();
    // Shows the window when hidden and brings it to the front.
    void bringToFront();
    // The exit: cancels transfers, removes the login record, unloads every other window,
    // closes the sockets, releases the language table, unloads this window, then reports
    // clientEnded().
    void unload() override;
    // Its own message boxes, its dialogs' and the session's (WindowEvents).
    void setMessageHandler(MessageHandler handler) override;

    // The selected entries without "..", in list order.
    QStringList selectionList() const;

    // A second client process's request for the engine, sent here so that it goes out
    // under this client's login key: "lovegame add N", "lovegame del N" or "habits".
    // "sent" once it went out, "" when it could not; nullopt for any other line and
    // before the session started.
    std::optional<QString> takeLocalRequest(const QString& line);

    // The session, after the window started; null before.
    ClientSession* session() const { return session_; }

    // How long a delete or a new folder waits for the engine's answer.
    void setReplyTimeout(int ms) { replyTimer_.setInterval(ms); }

    // Reply handling: a "dirlist" reply fills the list, a "usersize" reply the space line.
    void showListing(const QString& reply);
    void showUsage(const QString& reply);

    // The user's commands.
    void refresh();
    void goUp();
    void openEntry(int row);
    void deleteSelected();
    void openCreateFolder();
    void openSetPass();
    void download();
    void uploadFolder();
    void uploadFiles();

signals:
    // The browser has unloaded for good (exit, QUIT, or a listener that could not start):
    // the client ends (main quits on it).
    void clientEnded();

private:
    void createControls();
    void createLayout();
    void start();
    bool startSockets();
    void failStart();
    void onListing(const QString& reply);
    void onDeleteAnswered();
    void onFolderRequested(const QString& name);
    void onReplyTimeout();
    // The window back after a wait, then `message` when there is one.
    void endWait(const QString& message = {});
    static bool listed(const std::vector<ListingEntry>& listing, const QString& name,
                       bool folderOnly);
    void showEntries(const std::vector<ListingEntry>& listing);
    QString shownPath() const;
    bool onDropped(const QStringList& paths);
    void popUpUploadMenu();
    void hideWindow();
    QString text(const char* key) const;
    QString text(const char* key, const char* builtIn) const;
    void tell(const QString& text);

    mLanguage& language_;
    const ClientSettings settings_;
    const QString user_;
    LoginKey key_;  // until the session takes it
    WindowEvents events_;
    ClientSession* session_ = nullptr;
    GameSaves* saves_ = nullptr;
    MainChannel* channel_ = nullptr;  // the session's
    QPointer<RMenu> menu_;
    QPointer<MavrelCreateFolder> createFolder_;
    QPointer<SetPass> setPass_;
    QTimer timer1_;
    QTimer timer2_;
    QTimer timer3_;
    QTimer timer4_;
    // The request the window waits for, while it is disabled: a delete of `names` (answered
    // once "delitok" came) or the new folder `names[0]`.
    enum class Waiting { nothing, deletion, newFolder };
    struct WaitingRequest {
        Waiting kind = Waiting::nothing;
        QStringList names;
        bool answered = false;
        int listingsWithout = 0;  // listings without the new folder so far
    };
    WaitingRequest waiting_;
    QTimer replyTimer_;
    bool unloaded_ = false;

    QList<QToolButton*> buttons_;  // Command1 to Command8
    DiskListModel* model_ = nullptr;
    DiskListView* list_ = nullptr;
    QLabel* label1_ = nullptr;
    QProgressBar* usageBar_ = nullptr;
};

}  // namespace ravizo::client
