#include "client_side.h"

#include <QApplication>
#include <filesystem>

#include "client/language/mlanguage.h"
#include "client/net/clientstate.h"
#include "client/util/paths.h"
#include "qtwait.h"
#include "support/temp_dir.h"

namespace ravizo::testing {

namespace fs = std::filesystem;

ClientSide::ClientSide()
    : events_(&window_, [this] { session_.cancelTransfer(); }), session_(events_) {
    client::ClientState& state = client::clientState();
    state = client::ClientState{};
    state.serverAddress = QStringLiteral("127.0.0.1");
    state.currentUser = QStringLiteral("ALICE");
    state.messageTitle = QStringLiteral("个人磁盘");
    state.freeSpace = 512;
    clientLanguage().InputLanguage(QStringLiteral(LANGUAGE_FOLDER "/Chinese.lng"));

    window_.setObjectName(QStringLiteral("Mavrel"));
    window_.setWindowTitle(QStringLiteral("ALICE - 个人磁盘"));
    window_.resize(561, 603);
    window_.show();
    client::setMessageHandler([this](const client::MessageRequest& request) {
        messages.push_back({request.text, request.title, request.icon});
        return client::MessageAnswer::Ok;
    });

    if (!session_.open(11437)) return;
    saves_ = new disk::GameSaves(session_);
    QObject::connect(session_.listener(), &client::EventSocket::connectionRequest,
                     session_.listener(), [this] { ++connectionRequests; });
    QObject::connect(session_.channel(), &client::MainChannel::listingArrived, &session_,
                     [this](const QString& reply) { listings.push_back(reply); });
    QObject::connect(&session_, &client::ClientSession::transferStarted, &session_,
                     [this] { ++transfersStarted; });
    QObject::connect(&session_, &client::ClientSession::transferFinished, &session_,
                     [this](client::TransferKind kind, client::TransferOutcome outcome,
                            const QString& detail) { finished_.push_back({kind, outcome, detail}); });
}

ClientSide::~ClientSide() {
    // A conversation still running ends here, so the next test starts clean.
    waitUntil([this] { return !session_.transferRunning(); }, 10000);
    session_.disconnect();
    session_.close();
    client::setMessageHandler({});
    client::clientState() = client::ClientState{};
    pumpEvents(20);
}

std::optional<FinishedTransfer> ClientSide::nextFinished(int timeoutMs) {
    if (!waitUntil([&] { return finished_.size() > taken_; }, timeoutMs)) return std::nullopt;
    return finished_[taken_++];
}

QWidget* ClientSide::progressWindow() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == QStringLiteral("CopyPro") && window->isVisible()) return window;
    return nullptr;
}

QString clientPath(const std::string& nativePath) {
    return disk::toClientPath(QString::fromStdString(nativePath));
}

std::map<std::string, std::string> treeBelow(const std::string& folder) {
    std::map<std::string, std::string> out;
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
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    if (tail.size() <= size) bytes.replace(size - tail.size(), tail.size(), tail);
    return bytes;
}

}  // namespace ravizo::testing
