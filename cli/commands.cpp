// Each command is a short sequence of requests, each waited for with a time limit, and at
// most a few transfers, each waited for until the session reports its end (the session ends
// a pending transfer whose connection never comes, the conversation every step that stalls).
// The waits turn the event loop from the top of the program, never from inside a slot, so
// no handler is entered twice.
#include "cli/commands.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <memory>
#include <utility>

#include "cli/credentials.h"
#include "cli/progress_line.h"
#include "cli/remote_path.h"
#include "client/net/clientsettings.h"
#include "client/net/commandchannel.h"
#include "client/net/loginkey.h"
#include "client/session/clientsession.h"
#include "client/session/transferamount.h"
#include "client/session/uploadlist.h"
#include "client/util/paths.h"
#include "common/profile.h"

namespace ravizo::cli {

namespace {

using client::ClientSession;
using client::LoginChannel;
using client::MainChannel;
using client::TransferOutcome;

// The engine answers at once unless all of its 100 slots are busy, and a login hashes.
constexpr int kReplyMs = 5000;

// Replies carry no request id, so a reply is taken for a request only while no other
// request on its channel awaits a reply that looks alike: one still awaited (the session's
// listing after an upload, say) is waited for first, until it is answered or given up.
void waitForAlike(client::CommandChannel& channel, const QString& request) {
    for (QDeadlineTimer until; !(until = channel.alikeAwaitedUntil(request)).hasExpired();) {
        QEventLoop loop;
        QObject::connect(&channel, &client::CommandChannel::replyHandled, &loop,
                         &QEventLoop::quit);
        QTimer::singleShot(std::chrono::milliseconds(until.remainingTime()), &loop,
                           &QEventLoop::quit);
        loop.exec();
    }
}

// Sends one request and waits for the first of several reply signals, or for the time to
// run out. Replies before the request went out are not taken.
class ReplyWait {
public:
    template <typename Sender, typename Signal>
    void on(Sender* sender, Signal signal, int id) {
        QObject::connect(sender, signal, &loop_, [this, id](const QString& reply) {
            if (!sent_ || which_ >= 0) return;
            which_ = id;
            reply_ = reply;
            loop_.quit();
        });
    }
    // False when the request could not be sent.
    bool send(client::CommandChannel& channel, const QString& request) {
        waitForAlike(channel, request);
        sent_ = true;
        return channel.send(request).ok();
    }
    // The id of the signal that came, or -1 when none came within `ms`.
    int run(int ms) {
        QTimer::singleShot(ms, &loop_, &QEventLoop::quit);
        if (which_ < 0) loop_.exec();
        return which_;
    }
    const QString& reply() const { return reply_; }

private:
    QEventLoop loop_;
    bool sent_ = false;
    int which_ = -1;
    QString reply_;
};

// Sends `request` on `channel` and waits for the reply that accepts it (0) or refuses it
// (1); -1 when none came in time or the request could not be sent.
template <typename Channel, typename Accepted, typename Refused>
int askYesNo(Channel& channel, const QString& request, Accepted accepted, Refused refused) {
    ReplyWait wait;
    wait.on(&channel, accepted, 0);
    wait.on(&channel, refused, 1);
    if (!wait.send(channel, request)) return -1;
    return wait.run(kReplyMs);
}

struct Entry {
    QString name;
    bool folder = false;
};

// "dirlist|*a|1*b.txt|0*" -> a (folder), b.txt (file).
QList<Entry> parseListing(const QString& reply) {
    // Element by element, without a list of them all: a reply of millions of empty
    // elements costs nothing but its own text.
    QList<Entry> entries;
    for (qsizetype start = reply.indexOf(u'*'); start >= 0;) {
        const qsizetype end = reply.indexOf(u'*', start + 1);
        const QStringView part = QStringView(reply).sliced(start + 1).first(
            (end < 0 ? reply.size() : end) - start - 1);
        start = end;
        const qsizetype bar = part.lastIndexOf(u'|');
        if (bar <= 0) continue;
        entries.append({part.left(bar).toString(), part.sliced(bar + 1) == u"1"});
    }
    return entries;
}

// A remote path on a line of its own, with "/" separators. A character that could end the
// line or disguise it is written as \uXXXX; names carry no "\", so that reads back.
QString printablePath(const QString& path) {
    const QString slashed = QString(path).replace(u'\\', u'/');
    QString out;
    for (const QChar c : slashed) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format ||
            category == QChar::Separator_Line || category == QChar::Separator_Paragraph) {
            out += QStringLiteral("\\u") + QString::number(c.unicode(), 16).rightJustified(4, u'0');
        } else {
            out += c;
        }
    }
    return out;
}

QString field(const QString& text, int n) { return text.section(u'|', n - 1, n - 1); }

// Ctrl+C during a transfer asks it to end after its current chunk, so nothing half-written
// stays; a second Ctrl+C ends the program at once.
int interruptPipe[2] = {-1, -1};

void onInterrupt(int) {
    const char byte = 1;
    (void)!::write(interruptPipe[1], &byte, 1);
}

class Run final : public client::SessionEvents {
public:
    explicit Run(const Invocation& invocation) : invocation_(invocation) {}
    // The command's end logs its key out; a session logs its own out as it closes.
    ~Run() override {
        client::logOut(settings_.serverAddress, user_, guest_.key);
        guest_.key.forget();
    }

    Outcome exec();

    // SessionEvents: the windows' messages are not needed here, each outcome has its line.
    void notify(const QString& text) override { notice_ = text; }
    void progressOpened(bool, int files) override {
        files_ = files;
        progress_.start();
        progressClock_.start();
    }
    void progressMoved(int file, double megabytesPerSecond) override {
        // The session reports the average speed; the bytes follow from it and the time.
        const double seconds = static_cast<double>(progressClock_.elapsed()) / 1000.0;
        progress_.update(static_cast<qint64>(megabytesPerSecond * seconds * 1048576.0), file,
                         files_);
    }
    void progressClosed() override { progress_.finish(); }

private:
    Outcome prepare();
    Outcome openSession();
    Outcome login();
    MainChannel* channel() { return session_ ? session_->channel() : channel_.get(); }

    // One request on the main channel and the reply `signal` brings; nullopt on no answer.
    template <typename Signal>
    std::optional<QString> ask(const QString& request, Signal signal);
    std::optional<QList<Entry>> listing(const QString& folder);
    Outcome find(const RemotePath& path, bool* folder);
    Outcome noAnswer() const;
    Outcome waitForTransfer(const QString& what);

    Outcome info();
    Outcome registerUser();
    Outcome passwd();
    Outcome ls();
    Outcome mkdir();
    Outcome rm();
    Outcome put();
    Outcome get();
    Outcome usage();
    Outcome saveBackup();
    Outcome saveRestore();

    Outcome freeSpace(double* megabytes);
    std::optional<QStringList> missingFiles(const QList<client::UploadPlan>& plans);
    Outcome checkStored(const QList<client::UploadPlan>& plans);
    Outcome uploadCut(const QList<client::UploadPlan>& plans, const QString& what);
    Outcome makeRemoteFolder(const QString& parentFolder, const QString& name);
    Outcome copyEmptyFolders(const QString& localFolder, const QString& remoteFolder);
    Outcome makeLocalFolders(const RemotePath& remote, const QString& localFolder);
    std::optional<int> gameId(const QString& text) const;

    const Invocation& invocation_;
    client::ClientSettings settings_;  // read once by prepare()
    // Of channel_, and the login key of the commands without a session; a session holds
    // the key itself.
    client::GuestFolder guest_;
    QString server_;
    QString user_;
    QString password_;
    std::unique_ptr<MainChannel> channel_;
    std::unique_ptr<ClientSession> session_;
    ProgressLine progress_{!invocation_.quiet && stderrIsTerminal()};
    QElapsedTimer progressClock_;
    int files_ = 0;
    QString notice_;
    QString lastDetail_;  // of the last transfer: the file not written, the game id restored
};

Outcome Run::exec() {
    if (Outcome o = prepare(); !o.ok()) return o;
    const QString name = QLatin1String(invocation_.command->name);
    if (name == u"info") return info();
    if (name == u"register") return registerUser();
    const bool transfers = name == u"put" || name == u"get" || name == u"save-backup" ||
                           name == u"save-restore";
    // The listener first: a transfer that cannot be received is refused before the login.
    if (transfers) {
        if (Outcome o = openSession(); !o.ok()) return o;
    }
    if (Outcome o = login(); !o.ok()) return o;
    if (!transfers) channel_ = std::make_unique<MainChannel>(settings_, guest_);
    if (name == u"passwd") return passwd();
    if (name == u"ls") return ls();
    if (name == u"mkdir") return mkdir();
    if (name == u"rm") return rm();
    if (name == u"usage") return usage();
    if (name == u"put") return put();
    if (name == u"get") return get();
    if (name == u"save-backup") return saveBackup();
    return saveRestore();
}

Outcome Run::prepare() {
    client::ClientSettings& state = settings_;
    state.programFolder = QCoreApplication::applicationDirPath();
    server_ = invocation_.server;
    if (server_.isEmpty()) {
        const QString ini = state.programFolder + QStringLiteral("/Server.ini");
        server_ = QString::fromStdString(ravizo::profile::get(ini.toStdString(), "SYSTEM", "IP"))
                      .trimmed();
        if (server_.isEmpty()) {
            return fail(Status::usage, QStringLiteral("no server address: give --server or set "
                                                      "IP in section SYSTEM of %1")
                                           .arg(ini));
        }
    }
    state.serverAddress = server_;
    if (QLatin1String(invocation_.command->name) == QLatin1String("info")) return {};

    user_ = invocation_.user.toUpper();
    if (Outcome o = checkUserName(user_); !o.ok()) return o;
    const bool creating = QLatin1String(invocation_.command->name) == QLatin1String("register");
    if (creating) {
        if (Outcome o = checkNewUserName(user_); !o.ok()) return o;
    }
    const Secret secret =
        readPassword(invocation_.passwordFile, "RAVIZO_PASSWORD",
                     QStringLiteral("Password for %1: ").arg(user_), creating ? 2 : 1);
    if (!secret.failure.ok()) return secret.failure;
    password_ = secret.text;
    if (Outcome o = creating ? checkNewPassword(password_) : checkPassword(password_); !o.ok())
        return o;
    guest_.user = user_;
    return {};
}

Outcome Run::openSession() {
    session_ = std::make_unique<ClientSession>(settings_, user_, *this);
    if (!session_->open()) {
        session_.reset();
        return fail(Status::portBusy,
                    QStringLiteral("TCP port %1 is taken: another client of this computer (the "
                                   "Disk window or another ravizo-cli) is listening; end it or "
                                   "wait until its transfer is over")
                        .arg(ravizo::kTransferPort));
    }
    if (::pipe2(interruptPipe, O_CLOEXEC) == 0) {
        auto* notifier = new QSocketNotifier(interruptPipe[0], QSocketNotifier::Read,
                                             session_.get());
        QObject::connect(notifier, &QSocketNotifier::activated, session_.get(), [this] {
            char byte = 0;
            (void)!::read(interruptPipe[0], &byte, 1);
            notice_ = QStringLiteral("interrupted");
            session_->cancelTransfer();
        });
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        action.sa_flags = SA_RESETHAND;
        // A kill or a closed terminal ends the transfer the same way: no temporary file stays.
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
    }
    return {};
}

Outcome Run::noAnswer() const {
    return fail(Status::noAnswer, QStringLiteral("the engine at %1 did not answer within %2 s")
                                      .arg(server_)
                                      .arg(kReplyMs / 1000));
}

Outcome Run::login() {
    LoginChannel channel(settings_);
    client::LoginKey offered = client::LoginKey::fresh();
    ReplyWait wait;
    wait.on(&channel, &LoginChannel::loggedIn, 0);
    wait.on(&channel, &LoginChannel::loginRefused, 1);
    const int answer =
        wait.send(channel, QStringLiteral("userlogin|") + user_ + u'|' + password_ + u'|' +
                               offered.offerField())
            ? wait.run(kReplyMs)
            : -1;
    switch (answer) {
        case 0: {
            // Any other "userloginok" is an engine that logs in without the key.
            client::LoginKey key =
                client::LoginKey::takenUpBy(wait.reply()) ? offered : client::LoginKey();
            offered.forget();
            if (session_)
                session_->setLoginKey(std::move(key));
            else
                guest_.key = std::move(key);
            return {};
        }
        case 1:
            return fail(Status::loginRefused,
                        QStringLiteral("wrong user name or password for %1").arg(user_));
        default: return noAnswer();
    }
}

template <typename Signal>
std::optional<QString> Run::ask(const QString& request, Signal signal) {
    ReplyWait wait;
    wait.on(channel(), signal, 0);
    if (!wait.send(*channel(), request)) return std::nullopt;
    if (wait.run(kReplyMs) < 0) return std::nullopt;
    return wait.reply();
}

std::optional<QList<Entry>> Run::listing(const QString& folder) {
    const std::optional<QString> reply =
        ask(QStringLiteral("dirlist|") + user_ + u'|' + folder, &MainChannel::listingArrived);
    if (!reply) return std::nullopt;
    return parseListing(*reply);
}

Outcome Run::find(const RemotePath& path, bool* folder) {
    *folder = true;
    if (path.isTop()) return {};
    const std::optional<QList<Entry>> entries = listing(path.parentFolder());
    if (!entries) return noAnswer();
    for (const Entry& entry : *entries) {
        if (entry.name == path.name()) {
            *folder = entry.folder;
            return {};
        }
    }
    return fail(Status::notFound,
                QStringLiteral("no such remote file or folder: %1").arg(path.display()));
}

Outcome badRemotePath(const QString& text) {
    return fail(Status::usage, QStringLiteral("%1: a remote path cannot hold \\ * | : control "
                                              "characters, \"..\" or names over 255 bytes")
                                   .arg(text));
}

Outcome Run::waitForTransfer(const QString& what) {
    QEventLoop loop;
    TransferOutcome result = TransferOutcome::failed;
    QString detail;
    bool ended = false;
    QObject::connect(session_.get(), &ClientSession::transferFinished, &loop,
                     [&](client::TransferKind, TransferOutcome outcome, const QString& d) {
                         result = outcome;
                         detail = d;
                         lastDetail_ = d;
                         ended = true;
                         loop.quit();
                     });
    // An interrupt that came before the request was pending had nothing to cancel yet.
    if (notice_ == u"interrupted") session_->cancelTransfer();
    if (!ended) loop.exec();
    progress_.finish();
    switch (result) {
        case TransferOutcome::completed: return {};
        case TransferOutcome::noConnection:
            return fail(Status::noConnection,
                        QStringLiteral("the engine never connected back to %1:%2 for %3")
                            .arg(session_->localAddress())
                            .arg(ravizo::kTransferPort)
                            .arg(what));
        case TransferOutcome::writeFailed:
            return fail(Status::failed,
                        QStringLiteral("cannot write %1; the download stopped and left nothing "
                                       "half-written")
                            .arg(detail.isEmpty() ? what : ravizo::client::toNativePath(detail)));
        case TransferOutcome::brokenOff:
            if (const auto amount = client::amountFromDetail(detail))
                return fail(Status::transferCut,
                            QStringLiteral("the transfer of %1 was cut off after %2 of %3 files "
                                           "arrived whole (%4); nothing half-written is left "
                                           "here")
                                .arg(what)
                                .arg(amount->files)
                                .arg(amount->totalFiles)
                                .arg(client::bytesOfTotal(*amount)));
            break;
        case TransferOutcome::notOnServer:
            // get() names them; nothing was written for them.
            return fail(Status::notFound, QString());
        case TransferOutcome::cancelled:
        case TransferOutcome::failed: break;
    }
    return fail(Status::transferCut,
                QStringLiteral("the transfer of %1 was cut off%2; nothing half-written is left "
                               "here")
                    .arg(what, notice_ == u"interrupted" ? QStringLiteral(" (interrupted)")
                                                         : QString()));
}

Outcome Run::info() {
    LoginChannel channel(settings_);
    ReplyWait wait;
    wait.on(&channel, &LoginChannel::diskInfoArrived, 0);
    if (!wait.send(channel, QStringLiteral("diskinfo")) || wait.run(kReplyMs) < 0)
        return noAnswer();
    const QString days = field(wait.reply(), 3);
    std::printf("disk size per user: %s MB\n", field(wait.reply(), 2).toUtf8().constData());
    if (days.toDouble() > 0)
        std::printf("accounts are removed after %s days without a login\n",
                    days.toUtf8().constData());
    else
        std::printf("accounts are never removed\n");
    return {};
}

Outcome Run::registerUser() {
    LoginChannel channel(settings_);
    switch (askYesNo(channel, QStringLiteral("userreg|") + user_ + u'|' + password_,
                     &LoginChannel::registered, &LoginChannel::registrationRefused)) {
        case 0:
            std::printf("account %s created\n", user_.toUtf8().constData());
            return {};
        case 1:
            return fail(Status::registerRefused,
                        QStringLiteral("the server refused to register %1 (the name is taken "
                                       "or cannot be used)")
                            .arg(user_));
        default: return noAnswer();
    }
}

Outcome Run::passwd() {
    const Secret secret = readPassword(invocation_.newPasswordFile, "RAVIZO_NEW_PASSWORD",
                                       QStringLiteral("New password: "), 2);
    if (!secret.failure.ok()) return secret.failure;
    if (Outcome o = checkNewPassword(secret.text); !o.ok()) return o;
    switch (askYesNo(*channel_,
                     QStringLiteral("userpass|") + user_ + u'|' + password_ + u'|' + secret.text,
                     &MainChannel::passwordChanged, &MainChannel::passwordRefused)) {
        case 0: return {};
        case 1:
            return fail(Status::loginRefused,
                        QStringLiteral("the server refused the old password of %1").arg(user_));
        default: return noAnswer();
    }
}

Outcome Run::ls() {
    const QString text = invocation_.arguments.value(0, QStringLiteral("/"));
    const std::optional<RemotePath> path = parseRemotePath(text);
    if (!path) return badRemotePath(text);
    bool folder = true;
    if (Outcome o = find(*path, &folder); !o.ok()) return o;
    if (!folder) {
        std::printf("%s\n", printablePath(path->name()).toUtf8().constData());
        return {};
    }
    const std::optional<QList<Entry>> entries = listing(path->folder());
    if (!entries) return noAnswer();
    for (const Entry& entry : *entries) {
        std::printf("%s%s\n", printablePath(entry.name).toUtf8().constData(),
                    entry.folder ? "/" : "");
    }
    return {};
}

Outcome Run::makeRemoteFolder(const QString& parentFolder, const QString& name) {
    const std::optional<QString> reply =
        ask(QStringLiteral("createfolder|") + user_ + u'|' + parentFolder + u'|' + name,
            &MainChannel::listingArrived);
    if (!reply) return noAnswer();
    // The reply lists the parent only, and a nested name's top folder may have been there
    // before: the folder asked for is looked up in its own parent.
    const qsizetype lastSeparator = name.lastIndexOf(u'\\');
    const QString last = name.mid(lastSeparator + 1);
    std::optional<QList<Entry>> entries;
    if (lastSeparator < 0)
        entries = parseListing(*reply);
    else
        entries = listing(parentFolder + name.left(lastSeparator) + u'\\');
    if (!entries) return noAnswer();
    for (const Entry& entry : *entries) {
        if (entry.folder && entry.name == last) return {};
    }
    return fail(Status::failed,
                QStringLiteral("the server did not create the folder %1: it is not listed "
                               "afterwards (a folder the server cannot write into, a file "
                               "of that name, or too many levels)")
                    .arg(printablePath(parentFolder + name)));
}

Outcome Run::mkdir() {
    const std::optional<RemotePath> path = parseRemotePath(invocation_.arguments.first());
    if (!path) return badRemotePath(invocation_.arguments.first());
    if (path->isTop()) return {};
    return makeRemoteFolder(QStringLiteral("\\"), path->components.join(u'\\'));
}

Outcome Run::rm() {
    QList<RemotePath> paths;
    for (const QString& text : invocation_.arguments) {
        const std::optional<RemotePath> path = parseRemotePath(text);
        if (!path) return badRemotePath(text);
        if (path->isTop()) {
            return fail(Status::usage, QStringLiteral("rm: the top folder cannot be deleted"));
        }
        paths.append(*path);
    }
    QString list;
    for (const RemotePath& path : paths) {
        bool folder = false;
        if (Outcome o = find(path, &folder); !o.ok()) return o;
        list += path.parentFolder() + path.name() + u'*';
    }
    // "delitok" makes the channel ask for the listing of the current folder, which thus
    // answers the deletion.
    guest_.path = QStringLiteral("\\");
    if (session_) session_->setCurrentPath(guest_.path);
    if (!ask(QStringLiteral("delit|") + user_ + u'|' + list, &MainChannel::listingArrived))
        return noAnswer();
    for (const RemotePath& path : paths) {
        bool folder = false;
        const Outcome left = find(path, &folder);
        if (left.ok()) {
            return fail(Status::failed,
                        QStringLiteral("the server did not delete %1").arg(path.display()));
        }
        if (left.status != Status::notFound) return left;
    }
    return {};
}

Outcome Run::freeSpace(double* megabytes) {
    const std::optional<QString> reply =
        ask(QStringLiteral("usersize|") + user_, &MainChannel::usageArrived);
    if (!reply) return noAnswer();
    *megabytes = field(*reply, 2).toDouble() - field(*reply, 3).toDouble();
    if (session_) session_->setFreeSpace(static_cast<float>(*megabytes));
    return {};
}

Outcome Run::usage() {
    const std::optional<QString> reply =
        ask(QStringLiteral("usersize|") + user_, &MainChannel::usageArrived);
    if (!reply) return noAnswer();
    const double quota = field(*reply, 2).toDouble();
    const double used = field(*reply, 3).toDouble();
    std::printf("quota %.2f MB\nused  %.2f MB\nfree  %.2f MB\n", quota, used, quota - used);
    return {};
}

// True when every name below `base` in `path` can be carried and reads back as the same
// bytes (a name that is not valid in the system's encoding cannot).
bool carriable(const QString& base, const QString& path, QString* bad) {
    const QString relative = path.mid(base.size());
    for (const QString& part : relative.split(u'/', Qt::SkipEmptyParts)) {
        if (!isCarriableName(part) || QFile::decodeName(QFile::encodeName(part)) != part ||
            part.contains(QChar::ReplacementCharacter)) {
            *bad = path;
            return false;
        }
    }
    return true;
}

Outcome badLocalName(const QString& path) {
    return fail(Status::badLocalName,
                QStringLiteral("%1: the name cannot be carried by the protocol (\\ * | : or a "
                               "control character, over 255 bytes, or not valid text); nothing "
                               "was sent")
                    .arg(path));
}

Outcome Run::copyEmptyFolders(const QString& localFolder, const QString& remoteFolder) {
    const QString parent = QFileInfo(localFolder).absolutePath();
    QStringList empty;
    const auto isEmpty = [](const QString& folder) {
        return QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                    QDir::System);
    };
    if (isEmpty(localFolder)) empty.append(localFolder);
    QDirIterator it(localFolder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString folder = it.next();
        if (!it.fileInfo().isSymLink() && isEmpty(folder)) empty.append(folder);
    }
    for (const QString& folder : empty) {
        QString relative = folder.mid(parent.size() + (parent.endsWith(u'/') ? 0 : 1));
        if (Outcome o = makeRemoteFolder(remoteFolder, relative.replace(u'/', u'\\')); !o.ok())
            return o;
    }
    return {};
}

Outcome Run::put() {
    QStringList locals = invocation_.arguments;
    const QString remoteText = locals.takeLast();
    const std::optional<RemotePath> remote = parseRemotePath(remoteText);
    if (!remote) return badRemotePath(remoteText);

    // One upload per local folder the items sit in: the engine takes names relative to
    // one base.
    QList<QPair<QString, QStringList>> groups;
    QStringList folders;
    for (const QString& item : locals) {
        const QFileInfo info(item);
        if (!info.exists()) {
            return fail(Status::failed, QStringLiteral("no such local file or folder: %1").arg(item));
        }
        const QString path = QDir::cleanPath(info.absoluteFilePath());
        if (info.fileName().isEmpty() || path == u"/") {
            return fail(Status::usage, QStringLiteral("%1: put takes files and folders, not /")
                                           .arg(item));
        }
        QString bad;
        if (!carriable(info.absolutePath(), path, &bad)) return badLocalName(item);
        if (info.isDir()) folders.append(path);
        const QString parent = QFileInfo(path).absolutePath();
        if (groups.isEmpty() || groups.last().first != parent) groups.append({parent, {}});
        groups.last().second.append(path);
    }

    QList<client::UploadPlan> plans;
    quint64 total = 0;
    for (const auto& [parent, items] : groups) {
        client::UploadPlan plan = client::planDroppedUpload(items, remote->folder());
        if (!plan.list.unsendable.isEmpty()) return badLocalName(plan.list.unsendable);
        for (const QString& file : plan.list.files) {
            QString bad;
            if (!carriable(parent, ravizo::client::toNativePath(file), &bad))
                return badLocalName(bad);
        }
        total += plan.list.totalBytes;
        plans.append(std::move(plan));
    }
    double free = 0;
    if (Outcome o = freeSpace(&free); !o.ok()) return o;
    const double needed = static_cast<double>(total) / 1024.0 / 1024.0;
    if (static_cast<float>(needed) > static_cast<float>(free)) {
        return fail(Status::quotaExceeded,
                    QStringLiteral("the upload needs %1 MB but only %2 MB are free; nothing was "
                                   "sent")
                        .arg(needed, 0, 'f', 2)
                        .arg(free, 0, 'f', 2));
    }
    for (const client::UploadPlan& plan : plans) {
        if (plan.list.files.isEmpty()) continue;
        if (!session_->requestUpload(plan)) {
            return fail(Status::failed, notice_.isEmpty() ? QStringLiteral("the upload was refused")
                                                          : notice_);
        }
        if (Outcome o = waitForTransfer(remote->display()); !o.ok()) {
            return o.status == Status::transferCut ? uploadCut(plans, remote->display()) : o;
        }
    }
    // The transfer carries files only; empty folders are made as the folder command does.
    for (const QString& folder : folders) {
        if (Outcome o = copyEmptyFolders(folder, remote->folder()); !o.ok()) return o;
    }
    return checkStored(plans);
}

// The engine drops a file it does not keep (one that would pass the quota, a name it
// refuses) without a word to the sender; only the listings afterwards tell. The remote
// paths of the files `plans` sent that their folders do not list, in sending order;
// nullopt when a listing got no answer.
std::optional<QStringList> Run::missingFiles(const QList<client::UploadPlan>& plans) {
    QHash<QString, QSet<QString>> listed;  // remote folder -> the files in it
    QStringList missing;
    for (const client::UploadPlan& plan : plans) {
        for (const QString& file : plan.list.files) {
            if (file.isEmpty()) continue;
            const QString path = plan.remoteFolder + client::uploadName(file, plan.base);
            const qsizetype cut = path.lastIndexOf(u'\\') + 1;
            const QString folder = path.left(cut);
            if (!listed.contains(folder)) {
                const std::optional<QList<Entry>> entries = listing(folder);
                if (!entries) return std::nullopt;
                QSet<QString>& files = listed[folder];
                for (const Entry& entry : *entries) {
                    if (!entry.folder) files.insert(entry.name);
                }
            }
            if (!listed[folder].contains(path.mid(cut))) missing.append(path);
        }
    }
    return missing;
}

qsizetype filesSent(const QList<client::UploadPlan>& plans) {
    qsizetype count = 0;
    for (const client::UploadPlan& plan : plans) {
        for (const QString& file : plan.list.files) count += file.isEmpty() ? 0 : 1;
    }
    return count;
}

void printMissing(const QStringList& missing) {
    for (const QString& path : missing) {
        std::printf("%s\n", printablePath(path).toUtf8().constData());
    }
}

Outcome Run::checkStored(const QList<client::UploadPlan>& plans) {
    const std::optional<QStringList> missing = missingFiles(plans);
    if (!missing) {
        return fail(Status::noAnswer,
                    QStringLiteral("the upload ended, but the engine at %1 did not answer a "
                                   "listing within %2 s: whether it kept every file is unknown")
                        .arg(server_)
                        .arg(kReplyMs / 1000));
    }
    if (missing->isEmpty()) return {};
    printMissing(*missing);
    return fail(Status::notStored,
                QStringLiteral("the server did not keep %1 of the %2 files sent (over the "
                               "quota, or refused); they are listed on standard output")
                    .arg(missing->size())
                    .arg(filesSent(plans)));
}

Outcome Run::uploadCut(const QList<client::UploadPlan>& plans, const QString& what) {
    // The engine writes an upload beside the guest's folder and moves each file in only
    // when it is whole.
    QString message = QStringLiteral("the upload to %1 was cut off%2; the server keeps no "
                                     "half-written file")
                          .arg(what, notice_ == u"interrupted" ? QStringLiteral(" (interrupted)")
                                                               : QString());
    const std::optional<QStringList> missing = missingFiles(plans);
    const qsizetype sent = filesSent(plans);
    if (!missing) {
        message += QStringLiteral(", but which files arrived is unknown: the engine did not "
                                  "answer a listing");
    } else if (missing->isEmpty()) {
        message += QStringLiteral(", and all %1 files are on it").arg(sent);
    } else {
        printMissing(*missing);
        message += QStringLiteral("; %1 of the %2 files are on it, the others are listed on "
                                  "standard output")
                       .arg(sent - missing->size())
                       .arg(sent);
    }
    return fail(Status::transferCut, message);
}

Outcome Run::makeLocalFolders(const RemotePath& remote, const QString& localFolder) {
    // The download carries files only; every remote folder below is made here too.
    if (!QDir().mkpath(localFolder)) {
        return fail(Status::failed, QStringLiteral("cannot create the local folder %1").arg(localFolder));
    }
    const std::optional<QList<Entry>> entries = listing(remote.folder());
    if (!entries) return noAnswer();
    for (const Entry& entry : *entries) {
        if (!entry.folder || !isCarriableName(entry.name)) continue;
        RemotePath child = remote;
        child.components.append(entry.name);
        if (Outcome o = makeLocalFolders(child, localFolder + u'/' + entry.name); !o.ok()) return o;
    }
    return {};
}

Outcome Run::get() {
    QStringList remotes = invocation_.arguments;
    const QString localText = remotes.takeLast();
    const QString local = QDir::cleanPath(QFileInfo(localText).absoluteFilePath());
    if (!QDir().mkpath(local)) {
        return fail(Status::failed, QStringLiteral("cannot create the local folder %1").arg(localText));
    }

    // One download per remote folder the items sit in: the engine takes names relative to
    // one folder.
    struct Group {
        QString parent;
        QStringList names;
        QStringList folders;  // those of names that are folders
    };
    QList<Group> groups;
    QList<RemotePath> folders;
    for (const QString& text : remotes) {
        const std::optional<RemotePath> path = parseRemotePath(text);
        if (!path) return badRemotePath(text);
        if (path->isTop()) {
            return fail(Status::usage, QStringLiteral("get: name the folders below / to fetch"));
        }
        bool folder = false;
        if (Outcome o = find(*path, &folder); !o.ok()) return o;
        if (folder) folders.append(*path);
        if (groups.isEmpty() || groups.last().parent != path->parentFolder())
            groups.append({path->parentFolder(), {}, {}});
        groups.last().names.append(path->name());
        if (folder) groups.last().folders.append(path->name());
    }
    // Files listed a moment ago and gone when the engine came to send them: the others
    // still come, these are named at the end.
    QStringList gone;
    for (const Group& group : groups) {
        session_->setCurrentPath(group.parent);
        if (!session_->requestDownload(group.names, ravizo::client::toClientPath(local),
                                       group.folders)) {
            return fail(Status::failed, QStringLiteral("the download was refused"));
        }
        const Outcome o =
            waitForTransfer(QString(group.parent + group.names.join(u' ')).replace(u'\\', u'/'));
        if (o.status == Status::notFound) {
            for (const QString& name : lastDetail_.split(u'*', Qt::SkipEmptyParts))
                gone.append(group.parent + name);
            continue;
        }
        if (!o.ok()) return o;
    }
    for (const RemotePath& folder : folders) {
        if (Outcome o = makeLocalFolders(folder, local + u'/' + folder.name()); !o.ok()) return o;
    }
    if (!gone.isEmpty()) {
        printMissing(gone);
        return fail(Status::notFound,
                    QStringLiteral("%1 of the files asked for were not on the server when they "
                                   "were sent; nothing was written for them, they are listed on "
                                   "standard output")
                        .arg(gone.size()));
    }
    return {};
}

std::optional<int> Run::gameId(const QString& text) const {
    bool ok = false;
    const int id = text.toInt(&ok);
    if (!ok || id < 0 || text.isEmpty() || !text.front().isDigit()) return std::nullopt;
    return id;
}

Outcome Run::saveBackup() {
    const std::optional<int> id = gameId(invocation_.arguments[0]);
    if (!id) return fail(Status::usage, QStringLiteral("GAME_ID is a whole number"));
    const QFileInfo archive(invocation_.arguments[1]);
    if (!archive.isFile() || !archive.isReadable()) {
        return fail(Status::failed,
                    QStringLiteral("cannot read the archive %1").arg(invocation_.arguments[1]));
    }
    if (!session_->requestSaveBackup(*id, ravizo::client::toClientPath(archive.absoluteFilePath())))
        return fail(Status::failed, QStringLiteral("the backup was refused"));
    return waitForTransfer(QStringLiteral("the save archive of game %1").arg(*id));
}

Outcome Run::saveRestore() {
    const std::optional<int> id = gameId(invocation_.arguments[0]);
    if (!id) return fail(Status::usage, QStringLiteral("GAME_ID is a whole number"));
    const QFileInfo archive(invocation_.arguments[1]);
    if (!QDir().mkpath(archive.absolutePath())) {
        return fail(Status::failed, QStringLiteral("cannot create the folder of %1")
                                        .arg(invocation_.arguments[1]));
    }
    if (!session_->requestSaveRestore(*id,
                                      ravizo::client::toClientPath(archive.absoluteFilePath())))
        return fail(Status::failed, QStringLiteral("the restore was refused"));
    const Outcome outcome = waitForTransfer(QStringLiteral("the save archive of game %1").arg(*id));
    // The engine names the game before the archive; "nofile" ends it before any name.
    if (outcome.status == Status::transferCut && lastDetail_.isEmpty()) {
        return fail(Status::notFound,
                    QStringLiteral("the server keeps no save archive of game %1").arg(*id));
    }
    return outcome;
}

}  // namespace

Outcome runCommand(const Invocation& invocation) {
    Run run(invocation);
    return run.exec();
}

}  // namespace ravizo::cli
