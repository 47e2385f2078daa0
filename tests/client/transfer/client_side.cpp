#include "client_side.h"

#include <QApplication>
#include <filesystem>

#include "client/language/mlanguage.h"
#include "client/util/paths.h"
#include "qtwait.h"
#include "support/temp_dir.h"

namespace ravizo::testing {

using ravizo::client::clientLanguage;

namespace fs = std::filesystem;

ClientSide::ClientSide()
    : events_(&window_, QStringLiteral("个人磁盘"), [this] {
          // session_ is null during restart and before start, so the cancel hook checks it.
          if (session_) session_->cancelTransfer();
      }) {
    clientLanguage().inputLanguage(QStringLiteral(LANGUAGE_FOLDER "/Chinese.lng"));

    window_.setObjectName(QStringLiteral("Mavrel"));
    window_.setWindowTitle(QStringLiteral("ALICE - 个人磁盘"));
    window_.resize(561, 603);
    window_.show();
    // Recording and answering Ok keeps a message box from blocking the test.
    events_.setMessageHandler([this](const client::MessageRequest& request) {
        messages.push_back({request.text, request.title, request.icon});
        return client::MessageAnswer::Ok;
    });

    client::ClientSettings settings;
    settings.serverAddress = QStringLiteral("127.0.0.1");
    settings.messageTitle = QStringLiteral("个人磁盘");
    start(settings);
}

void ClientSide::start(const client::ClientSettings& settings) {
    session_ = std::make_unique<client::ClientSession>(settings, QStringLiteral("ALICE"), events_);
    client::ClientSession* session = session_.get();
    session->setFreeSpace(512);
    // On failure no signals are connected and the listener is not listening, which listening()
    // reports.
    if (!session->open(11437)) return;
    saves_ = new ravizo::client::GameSaves(*session);
    // Each connection's context is an object of this session, so it ends with that session.
    QObject::connect(session->listener(), &client::EventSocket::connectionRequest,
                     session->listener(), [this] { ++connectionRequests; });
    QObject::connect(session->channel(), &client::MainChannel::listingArrived, session,
                     [this](const QString& reply) { listings.push_back(reply); });
    QObject::connect(session, &client::ClientSession::transferStarted, session,
                     [this] { ++transfersStarted; });
    QObject::connect(session, &client::ClientSession::transferFinished, session,
                     [this](client::TransferKind kind, client::TransferOutcome outcome,
                            const QString& detail) { finished_.push_back({kind, outcome, detail}); });
}

void ClientSide::restart(const client::ClientSettings& settings) {
    session_->disconnect();
    session_->close();
    session_.reset();
    pumpEvents(20);  // the closed sockets go
    // The new session opens the same port 11437 again.
    start(settings);
}

ClientSide::~ClientSide() {
    // A conversation still running ends here, so the next test starts clean.
    waitUntil([this] { return !session_->transferRunning(); }, 10000);
    session_->disconnect();
    session_->close();
    session_.reset();
    pumpEvents(20);
}

std::optional<FinishedTransfer> ClientSide::nextFinished(int timeoutMs) {
    // A timeout leaves taken_ unchanged; with two finished and taken_ 0, calls return
    // finished_[0], then finished_[1].
    if (!waitUntil([&] { return finished_.size() > taken_; }, timeoutMs)) return std::nullopt;
    return finished_[taken_++];
}

QWidget* ClientSide::progressWindow() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == QStringLiteral("CopyPro") && window->isVisible()) return window;
    return nullptr;
}

QString clientPath(const std::string& nativePath) {
    return ravizo::client::toClientPath(QString::fromStdString(nativePath));
}

std::map<std::string, std::string> treeBelow(const std::string& folder) {
    std::map<std::string, std::string> out;
    // Symlinked folders are listed as "link", not entered.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        if (entry.is_symlink())
            out[name] = "link";
        else if (entry.is_directory())
            out[name] = "folder";
        else
            out[name] = readFile(entry.path().string());
    }
    return out;
}

std::string patternBytes(std::size_t size, const std::string& tail) {
    std::string bytes(size, '\0');
    // For example, i = 7 gives (917 + 1) & 0xFF = 150.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    // A tail longer than size is dropped, leaving only the pattern; size 5 with "ok" puts it at
    // bytes 3 and 4.
    if (tail.size() <= size) bytes.replace(size - tail.size(), tail.size(), tail);
    return bytes;
}

}  // namespace ravizo::testing
