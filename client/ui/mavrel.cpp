/*
 * Implements the disk browser. The constructor builds the toolbar, the list and the space line,
 * wires the buttons, list and timers, and leaves the window hidden. load() arms timer1_, whose
 * timeout runs start(). start() opens the session, which takes the login key, connects the
 * channel's replies, shows the window and asks for the first listing; it then chains timer2_ to
 * timer4_ for three start-up requests. A delete or a new folder fills waiting_ and disables the
 * window, and onListing, onDeleteAnswered and onReplyTimeout settle that wait through endWait.
 * unload() runs once, closing the session, logging the key out and emitting clientEnded().
 */
#include "client/ui/mavrel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <array>
#include <utility>

#include "client/app/loginrecord.h"
#include "client/language/mlanguage.h"
#include "client/net/commandchannel.h"
#include "client/net/eventsocket.h"
#include "client/saves/gamesaves.h"
#include "client/saves/favourites.h"
#include "client/session/clientsession.h"
#include "client/ui/controls.h"
#include "client/ui/createfolder.h"
#include "client/ui/disklist.h"
#include "client/ui/icons.h"
#include "client/ui/listing.h"
#include "client/ui/messages.h"
#include "client/ui/rmenu.h"
#include "client/ui/setpass.h"
#include "client/util/paths.h"
#include "client/util/pickers.h"

namespace ravizo::client {

namespace {

// One toolbar button: its object name, its caption as UTF-8 bytes (converted with
// QString::fromUtf8) and the glyph its icon is drawn from.
struct ButtonSpec {
    const char* name;
    const char* text;  // UTF-8
    ToolGlyph glyph;
};

// The order is binding: entry i is wired to actions[i] in the constructor, and popUpUploadMenu
// anchors its menu to buttons_[3], the fourth entry here.
constexpr std::array<ButtonSpec, 8> kButtons = {{
    {"Command1", "创建目录", ToolGlyph::NewFolder},
    {"Command2", "向上", ToolGlyph::Up},
    {"Command3", "下载", ToolGlyph::Download},
    {"Command4", "上传", ToolGlyph::Upload},
    {"Command5", "删除", ToolGlyph::Delete},
    {"Command6", "修改密码", ToolGlyph::Password},
    {"Command7", "隐藏界面", ToolGlyph::Hide},
    {"Command8", "退出程序", ToolGlyph::Exit},
}};

// Eight buttons at 65 px with 3 px spacing take 8*65 + 7*3 = 541 px; with the 9 px side margins
// that makes 559 px, which fits inside kWidth (561).
constexpr int kButtonWidth = 65;
constexpr int kButtonHeight = 49;
// Passed to colorFromBgr, which turns it into the colour of label1_'s text.
constexpr int kSpaceLineColour = 5392937;

}  // namespace

// key_ is held until startSockets hands it to the session. events_ gets a callback that cancels
// the session's running transfer.
Mavrel::Mavrel(mLanguage& language, ClientSettings settings, const QString& user,
               QWidget* parent, LoginKey key)
    : SkinnedWindow(parent),
      language_(language),
      settings_(std::move(settings)),
      user_(user),
      key_(std::move(key)),
      events_(this, settings_.messageTitle, [this] {
          // session_ is null until start() runs, and the destructor nulls it again, so the
          // callback checks it first.
          if (session_) session_->cancelTransfer();
      }) {
    setObjectName(QStringLiteral("Mavrel"));
    setWindowTitle(QStringLiteral("的个人磁盘"));
    setFixedSize(kWidth, kHeight);
    createControls();
    createLayout();

    // All four start-up timers fire once; timer1_ delays start(), and timer2_ to timer4_ each
    // start the next one in the chain.
    for (QTimer* timer : {&timer1_, &timer2_, &timer3_, &timer4_}) timer->setSingleShot(true);
    timer1_.setInterval(kStartDelayMs);
    for (QTimer* timer : {&timer2_, &timer3_, &timer4_}) timer->setInterval(kRequestSpacingMs);
    replyTimer_.setSingleShot(true);
    replyTimer_.setInterval(kReplyTimeoutMs);

    // Same order as kButtons: Command1 calls openCreateFolder and so on, up to Command8, which
    // calls unload.
    const std::array<void (Mavrel::*)(), 8> actions = {
        &Mavrel::openCreateFolder, &Mavrel::goUp,        &Mavrel::download,
        &Mavrel::popUpUploadMenu,  &Mavrel::deleteSelected, &Mavrel::openSetPass,
        &Mavrel::hideWindow,       &Mavrel::unload,
    };
    for (std::size_t i = 0; i < actions.size(); ++i)
        connect(buttons_[static_cast<qsizetype>(i)], &QToolButton::clicked, this, actions[i]);
    // The window's close button only hides the window, and the client keeps running; exiting takes
    // Command8 or unload().
    connect(this, &SkinnedWindow::closeClicked, this, [this] {
        update();
        hideWindow();
    });
    connect(list_, &DiskListView::entryActivated, this, &Mavrel::openEntry);
    connect(list_, &DiskListView::deletePressed, this, &Mavrel::deleteSelected);
    // menu_ exists only after loadMenu(), so a right click before that shows nothing.
    connect(list_, &DiskListView::rightButtonReleased, this, [this](const QPoint& at) {
        if (menu_) menu_->mainMenu()->popup(at);
    });
    // Returns whether the session accepted the dropped paths; before start() there is no session,
    // so the result is false.
    list_->setDropHandler([this](const QStringList& paths) { return onDropped(paths); });

    connect(&timer1_, &QTimer::timeout, this, &Mavrel::start);
    // Each step waits kRequestSpacingMs (500 ms), so the favourites, "ime" and "url" requests go
    // out about 500, 1000 and 1500 ms after the first listing was asked for.
    connect(&timer2_, &QTimer::timeout, this, [this] {
        if (channel_) channel_->requestFavourites();
        timer3_.start();
    });
    connect(&timer3_, &QTimer::timeout, this, [this] {
        if (channel_) channel_->send(QStringLiteral("downhabit|ime|") + user_);
        timer4_.start();
    });
    connect(&timer4_, &QTimer::timeout, this, [this] {
        if (channel_) channel_->send(QStringLiteral("downhabit|url|") + user_);
    });
    connect(&replyTimer_, &QTimer::timeout, this, &Mavrel::onReplyTimeout);
}

Mavrel::~Mavrel() {
    // A transfer the session ends now reports through events_, a member that is gone before
    // QWidget deletes the children: the session (with its game saves) goes first.
    delete session_;
    session_ = nullptr;
    saves_ = nullptr;
    // The dialogs are windows of their own, not children.
    delete createFolder_.data();
    delete setPass_.data();
}

void Mavrel::createControls() {
    // Buttons go into buttons_ in kButtons order, which the constructor's connect loop and
    // popUpUploadMenu index into.
    for (const ButtonSpec& item : kButtons) {
        auto* button = new QToolButton(body());
        button->setObjectName(QLatin1String(item.name));
        button->setProperty("toolbar", true);
        button->setText(QString::fromUtf8(item.text));
        button->setIcon(toolIcon(item.glyph));
        button->setIconSize(QSize(22, 22));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setFixedSize(kButtonWidth, kButtonHeight);
        button->setFocusPolicy(Qt::TabFocus);
        buttons_.append(button);
    }

    model_ = new DiskListModel(this);
    // Created on body(); createLayout later moves it into Frame1.
    list_ = new DiskListView(body());
    list_->setObjectName(QStringLiteral("ucListView1"));
    list_->setModel(model_);

    label1_ = makeLabel("Label1", QStringLiteral("空间使用情况:"), body());
    label1_->setStyleSheet(
        QStringLiteral("color: %1;").arg(colorFromBgr(kSpaceLineColour).name()));
    usageBar_ = new QProgressBar(body());
    usageBar_->setObjectName(QStringLiteral("usageBar"));
    usageBar_->setTextVisible(false);
    // The range is in tenths of a percent, so 1000 means full. The bar stays hidden until
    // showUsage sees a quota above zero.
    usageBar_->setRange(0, 1000);
    usageBar_->setFixedWidth(140);
    usageBar_->hide();
}

void Mavrel::createLayout() {
    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(3);
    for (QToolButton* button : buttons_) toolbar->addWidget(button);
    toolbar->addStretch(1);

    auto* frame1 = new QFrame(body());
    frame1->setObjectName(QStringLiteral("Frame1"));
    frame1->setProperty("listFrame", true);
    auto* inFrame = new QVBoxLayout(frame1);
    inFrame->setContentsMargins(2, 2, 2, 2);
    inFrame->addWidget(list_);
    list_->setParent(frame1);

    auto* spaceLine = new QHBoxLayout;
    spaceLine->setSpacing(10);
    spaceLine->addWidget(label1_, 1);
    spaceLine->addWidget(usageBar_, 0, Qt::AlignVCenter);

    // The list's frame gets stretch 1, so it takes all the height that the toolbar and the space
    // line leave over.
    auto* layout = new QVBoxLayout(body());
    layout->setContentsMargins(9, 10, 9, 8);
    layout->setSpacing(8);
    layout->addLayout(toolbar);
    layout->addWidget(frame1, 1);
    layout->addLayout(spaceLine);
}

// Only arms the timer; the sockets open kStartDelayMs later, in start().
void Mavrel::load() { timer1_.start(); }

void Mavrel::loadMenu() {
    if (!menu_) {
        menu_ = new RMenu(this);
        connect(menu_, &RMenu::refreshChosen, this, &Mavrel::refresh);
        connect(menu_, &RMenu::uploadFolderChosen, this, &Mavrel::uploadFolder);
        connect(menu_, &RMenu::uploadFilesChosen, this, &Mavrel::uploadFiles);
        connect(menu_, &RMenu::downloadChosen, this, &Mavrel::download);
        connect(menu_, &RMenu::deleteChosen, this, &Mavrel::deleteSelected);
    }
    menu_->setCaptions(language_);
}

// Either failure, the session not opening or the first listing request not going out, ends in
// failStart and so unloads the client.
void Mavrel::start() {
    timer1_.stop();
    if (!startSockets()) {
        failStart();
        return;
    }
    model_->images().clear();
    centreOn(nullptr);
    show();
    if (!channel_->requestListing().ok()) {
        failStart();
        return;
    }
    timer2_.start();
}

bool Mavrel::startSockets() {
    // std::exchange leaves key_ empty, so unload()'s logOut carries a key only when the session
    // never took it.
    session_ = new ClientSession(settings_, user_, events_, this, std::exchange(key_, {}));
    if (!session_->open(kTransferPort)) return false;
    // The game saves are built on the session only after it has opened.
    saves_ = new GameSaves(*session_);
    // A transfer brings the window to the front when it is shown.
    connect(session_, &ClientSession::transferStarted, this, [this] {
        if (!isVisible()) return;
        show();
        raise();
        update();
    });
    // Borrowed from the session; unload() nulls it, so later callbacks that check channel_ do
    // nothing.
    channel_ = session_->channel();
    connect(channel_, &MainChannel::listingArrived, this, &Mavrel::onListing);
    connect(channel_, &MainChannel::usageArrived, this, &Mavrel::showUsage);
    connect(channel_, &MainChannel::deleteAnswered, this, &Mavrel::onDeleteAnswered);
    connect(channel_, &MainChannel::passwordRefused, this, [this] {
        if (setPass_) setPass_->passwordRefused();
    });
    connect(channel_, &MainChannel::passwordChanged, this, [this] {
        if (setPass_) setPass_->passwordChanged();
    });
    return true;
}

void Mavrel::failStart() {
    // The box has no parent, because the window may not be shown yet; unload() follows and emits
    // clientEnded().
    showMessage({nullptr, QStringLiteral("Message"), QStringLiteral("11437 Port is Used!"),
                 MessageIcon::Question, MessageButtons::Ok});
    unload();
}

// Dialogs that already exist get the handler now; dialogs created later take it from
// messageHandler() when they are built. The handler is moved into the base class last, after every
// copy has been made.
void Mavrel::setMessageHandler(MessageHandler handler) {
    events_.setMessageHandler(handler);
    if (createFolder_) createFolder_->setMessageHandler(handler);
    if (setPass_) setPass_->setMessageHandler(handler);
    SkinnedWindow::setMessageHandler(std::move(handler));
}

void Mavrel::bringToFront() {
    show();
    raise();
    activateWindow();
}

void Mavrel::unload() {
    // unloaded_ makes the exit run once; a second call, for example from failStart after an
    // earlier exit, returns at once.
    if (unloaded_) return;
    unloaded_ = true;
    // The running transfer ends and the progress window goes before the sockets close.
    if (session_) session_->close();
    // Unloaded before the session started: the key is logged out all the same.
    logOut(settings_.serverAddress, user_, key_);
    key_.forget();
    removeLoginRecord();
    events_.progressClosed();
    if (setPass_) setPass_->unload();
    if (menu_) menu_->deleteLater();
    if (createFolder_) createFolder_->unload();
    events_.waitTip({});
    for (QTimer* timer : {&timer1_, &timer2_, &timer3_, &timer4_, &replyTimer_}) timer->stop();
    // Clearing the wait and nulling channel_ turns refresh, the timer lambdas, onFolderRequested
    // and takeLocalRequest into no-ops.
    waiting_ = {};
    channel_ = nullptr;
    language_.clear();
    model_->images().clear();
    SkinnedWindow::unload();
    // Emitted last, once every other window and timer is gone.
    emit clientEnded();
}

std::optional<QString> Mavrel::takeLocalRequest(const QString& line) {
    if (!channel_) return std::nullopt;
    // Split on single spaces, so "lovegame add 42" gives three parts and game 42. "lovegame add x"
    // or a trailing space, which adds a fourth part, gives nullopt.
    const QStringList parts = line.split(u' ');
    bool sent = false;
    if (parts.size() == 1 && parts[0] == u"habits") {
        sent = sendHabits(*channel_);
    } else if (parts.size() == 3 && parts[0] == u"lovegame" &&
               (parts[1] == u"add" || parts[1] == u"del")) {
        bool isNumber = false;
        const qint64 game = parts[2].toLongLong(&isNumber);
        if (!isNumber) return std::nullopt;
        sent = sendFavouriteChange(
            *channel_, parts[1] == u"add" ? FavouriteChange::Add : FavouriteChange::Remove, game);
    } else {
        return std::nullopt;
    }
    // An empty QString, not nullopt, when the line was understood but the send failed.
    return sent ? QStringLiteral("sent") : QString();
}

QStringList Mavrel::selectionList() const {
    QStringList names;
    // The view's selected rows index straight into the model's entries; the ".." entry is
    // recognised by its image.
    for (int row : list_->selectedRows()) {
        const DiskListModel::Entry& entry = model_->entries()[static_cast<std::size_t>(row)];
        if (entry.image != kParentImage) names.append(entry.text);
    }
    return names;
}

void Mavrel::showListing(const QString& reply) { showEntries(parseListing(reply, shownPath())); }

void Mavrel::showEntries(const std::vector<ListingEntry>& listing) {
    // The view stops repainting while the model refills, then takes the whole new listing in one
    // go.
    list_->setUpdatesEnabled(false);
    model_->show(listing);
    list_->setUpdatesEnabled(true);
}

QString Mavrel::shownPath() const {
    // Before the session exists, the root "\\" is the path listings are read against.
    return session_ ? session_->currentPath() : QStringLiteral("\\");
}

void Mavrel::showUsage(const QString& reply) {
    const std::optional<Usage> usage = parseUsage(reply);
    // A reply that does not parse leaves both the space line and the session's free space
    // unchanged.
    if (!usage) return;
    if (session_) session_->setFreeSpace(usage->freeSpace());
    label1_->setText(usageLine(text("TxT4"), text("TxT5"), *usage));
    // Guarded by quota > 0, so an unknown or zero quota never divides; qBound keeps the bar inside
    // 0..1000.
    if (usage->quota > 0) {
        usageBar_->setValue(qBound(0, int(usage->used / usage->quota * 1000), 1000));
        usageBar_->show();
    }
}

void Mavrel::onListing(const QString& reply) {
    const std::vector<ListingEntry> listing = parseListing(reply, shownPath());
    showEntries(listing);
    QString message;
    // Every listing is shown first; then the wait, if any, is judged against it. A listing that is
    // not held back always reaches endWait.
    if (waiting_.kind == Waiting::deletion) {
        // A listing asked before the delete was answered shows what was there before it.
        if (!waiting_.answered) return;
        QStringList left;
        for (const QString& name : waiting_.names)
            if (listed(listing, name, false)) left.append(name);
        // For 25 names left, element 20 becomes "… +5" and mid(0, 21) keeps the first 20 names
        // plus that marker.
        constexpr qsizetype kNamesShown = 20;
        if (left.size() > kNamesShown)
            left.replace(kNamesShown, QStringLiteral("… +%1").arg(left.size() - kNamesShown));
        if (!left.isEmpty())
            message = text("TxT9", "以下项目没有删除：") + u'\n' +
                      left.mid(0, kNamesShown + 1).join(u'\n');
    } else if (waiting_.kind == Waiting::newFolder && !listed(listing, waiting_.names[0], true)) {
        // The first listing without the folder may answer an earlier request: ask once more.
        if (++waiting_.listingsWithout < 2 && channel_ && channel_->requestListing().ok()) return;
        message = text("TxT6", "服务器没有创建这个目录：") + u'\n' + waiting_.names[0];
    }
    endWait(message);
}

void Mavrel::onDeleteAnswered() {
    // The answer alone does not end the wait; the next listing decides which names are still
    // there.
    if (waiting_.kind == Waiting::deletion) waiting_.answered = true;
}

void Mavrel::onFolderRequested(const QString& name) {
    // Ignored after unload or while another request is pending, so only one wait runs at a time.
    if (unloaded_ || waiting_.kind != Waiting::nothing) return;
    waiting_ = {Waiting::newFolder, {name}};
    setEnabled(false);
    replyTimer_.start();
}

void Mavrel::onReplyTimeout() {
    QString message;
    if (waiting_.kind == Waiting::deletion)
        message = text("TxT8", "服务器没有响应，无法确定哪些项目已经删除。请刷新列表查看。");
    else if (waiting_.kind == Waiting::newFolder && waiting_.listingsWithout > 0)
        message = text("TxT6", "服务器没有创建这个目录：") + u'\n' + waiting_.names[0];
    else if (waiting_.kind == Waiting::newFolder)
        message = text("TxT7", "服务器没有响应，无法确定目录是否已经创建。请刷新列表查看。");
    // Show what the disk holds now, should the engine answer later.
    refresh();
    endWait(message);
}

void Mavrel::endWait(const QString& message) {
    // Stops the timer, so a reply and a timeout can never both settle the same wait.
    replyTimer_.stop();
    waiting_ = {};
    setEnabled(true);
    events_.waitTip({});
    if (!message.isEmpty()) tell(message);
}

bool Mavrel::listed(const std::vector<ListingEntry>& listing, const QString& name,
                    bool folderOnly) {
    // The kind from the reply: the list's image shows a file named without "." as a folder.
    for (const ListingEntry& entry : listing)
        if (entry.text == name && entry.kind != EntryKind::Parent &&
            (!folderOnly || entry.kind == EntryKind::Folder))
            return true;
    return false;
}

void Mavrel::refresh() {
    if (channel_) channel_->requestListing();
}

void Mavrel::goUp() {
    if (!session_) return;
    const QString up = upOneFolder(session_->currentPath());
    // When there is no folder above, upOneFolder returns an empty string and the path falls back
    // to the root "\\".
    session_->setCurrentPath(up.isEmpty() ? QStringLiteral("\\") : up);
    refresh();
}

void Mavrel::openEntry(int row) {
    // Rows outside the model and calls before the session started are ignored; plain files do
    // nothing when activated.
    if (row < 0 || row >= model_->rowCount() || !session_) return;
    const DiskListModel::Entry& entry = model_->entries()[static_cast<std::size_t>(row)];
    if (entry.image == kParentImage) {
        goUp();
        return;
    }
    if (entry.image != kFolderImage) return;
    // Appends the folder and a backslash, so "\\" and "games" become "\\games\\"; the new listing
    // then arrives through onListing.
    session_->setCurrentPath(session_->currentPath() + entry.text + QLatin1Char('\\'));
    refresh();
}

void Mavrel::deleteSelected() {
    // A second delete while one is pending, an empty list or no channel does nothing.
    if (model_->rowCount() == 0 || !channel_ || waiting_.kind != Waiting::nothing) return;
    const QPointer<Mavrel> self(this);  // a close request may unload it during the question
    const MessageAnswer answer =
        showMessage({this, settings_.messageTitle, text("TxT1"), MessageIcon::None,
                     MessageButtons::YesNo});
    if (!self || answer != MessageAnswer::Yes || !channel_ || !session_) return;
    const QStringList names = selectionList();
    QString list;
    // Each name is prefixed with the current path and ended with '*'; in "\\a\\" with x and y this
    // gives "\\a\\x*\\a\\y*". Only ".." selected leaves it empty, and nothing is sent.
    for (const QString& name : names) list += session_->currentPath() + name + QLatin1Char('*');
    if (list.isEmpty()) return;
    if (!channel_->send(QStringLiteral("delit|") + user_ + QLatin1Char('|') + list).ok()) {
        // This text is looked up in the "Login" section, not in "Mavrel".
        tell(languageText(language_, "Login", "TxT1", "服务器没有响应，请检查网络后再试！"));
        return;
    }
    // The wait begins only after the send went out, so a failed send leaves the window enabled.
    waiting_ = {Waiting::deletion, names};
    setEnabled(false);
    events_.waitTip(text("TxT3"));
    replyTimer_.start();
}

void Mavrel::openCreateFolder() {
    if (!channel_) return;
    setEnabled(false);
    // The dialog is built once and reused; its requestSent starts the wait for the new folder.
    if (!createFolder_) {
        createFolder_ = new MavrelCreateFolder(language_, *channel_, this);
        createFolder_->setMessageHandler(messageHandler());
        language_.setLanguage(createFolder_);
        connect(createFolder_, &MavrelCreateFolder::requestSent, this,
                &Mavrel::onFolderRequested);
    }
    createFolder_->open();
}

void Mavrel::openSetPass() {
    if (!channel_) return;
    setEnabled(false);
    if (!setPass_) {
        setPass_ = new SetPass(language_, *channel_, this);
        setPass_->setMessageHandler(messageHandler());
        language_.setLanguage(setPass_);
    }
    setPass_->open();
}

void Mavrel::download() {
    // browseForFolder's result goes to the session unchecked; the folder names let it tell an
    // empty folder from a missing file.
    if (!session_ || model_->rowCount() == 0 || list_->selectedRows().empty()) return;
    const QStringList names = selectionList();
    if (names.isEmpty()) return;
    // A selected folder that comes to nothing was empty; a file that does was not there.
    QStringList folders;
    for (int row : list_->selectedRows()) {
        const DiskListModel::Entry& entry = model_->entries()[static_cast<std::size_t>(row)];
        if (entry.kind == EntryKind::Folder) folders.append(entry.text);
    }
    session_->requestDownload(names, browseForFolder(this), folders);
}

void Mavrel::uploadFolder() {
    if (session_) session_->uploadPicked(browseForFolder(this));
}

void Mavrel::uploadFiles() {
    if (session_) session_->uploadPicked(pickFiles(this, QStringLiteral("*.*"), QString(), true));
}

bool Mavrel::onDropped(const QStringList& paths) {
    return session_ && session_->uploadDropped(paths);
}

void Mavrel::popUpUploadMenu() {
    // Nothing happens before loadMenu(); the menu opens at the bottom-left corner of the upload
    // button, buttons_[3].
    if (!menu_) return;
    QToolButton* upload = buttons_[3];
    menu_->uploadMenu()->popup(upload->mapToGlobal(QPoint(0, upload->height())));
}

void Mavrel::hideWindow() { hide(); }

// Looks the key up in the "Mavrel" section of the language table.
QString Mavrel::text(const char* key) const {
    return language_.getLang(QStringLiteral("Mavrel"), QLatin1String(key));
}

// Like the one-argument text(), but languageText is also given builtIn, the text used when the
// table has no entry for the key.
QString Mavrel::text(const char* key, const char* builtIn) const {
    return languageText(language_, "Mavrel", key, builtIn);
}

void Mavrel::tell(const QString& message) { inform(settings_.messageTitle, message); }

}  // namespace ravizo::client
