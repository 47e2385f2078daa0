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

ClientSide::ClientSide() : channel_(std::make_unique<client::MainChannel>()) {
    client::ClientState& state = client::clientState();
    state = client::ClientState{};
    state.serverAddress = QStringLiteral("127.0.0.1");
    state.localAddress = QStringLiteral("127.0.0.1");
    state.currentUser = QStringLiteral("ALICE");
    state.messageTitle = QStringLiteral("个人磁盘");
    state.freeSpace = 512;
    clientLanguage().InputLanguage(QStringLiteral(LANGUAGE_FOLDER "/Chinese.lng"));
    disk::pendingTransfer() = disk::PendingTransfer{};

    window_.setObjectName(QStringLiteral("Mavrel"));
    window_.setWindowTitle(QStringLiteral("ALICE - 个人磁盘"));
    window_.resize(561, 603);
    window_.show();
    disk::SetTransferHost(&window_, &channel_->socket());
    previousHandler_ = disk::SetMessageHandler([this](const QString& text, const QString& title,
                                                      int style) {
        messages.push_back({text, title, style});
        return disk::kMsgResultOk;
    });

    listener_.setLocalPort(11437);
    listener_.listen();
    QObject::connect(&listener_, &client::EventSocket::connectionRequest, &listener_,
                     [this](qintptr id) {
                         ++connectionRequests;
                         disk::DispatchConnection(listener_, id);
                     });
    QObject::connect(channel_.get(), &client::MainChannel::listingArrived, channel_.get(),
                     [this](const QString& reply) { listings.push_back(reply); });
    connections_.push_back(QObject::connect(&disk::transferEvents(),
                                            &disk::TransferEvents::started,
                                            [this](disk::TransferKind) { ++transfersStarted; }));
    connections_.push_back(QObject::connect(
        &disk::transferEvents(), &disk::TransferEvents::finished,
        [this](disk::TransferKind kind, bool completed) { finished_.push_back({kind, completed}); }));
}

ClientSide::~ClientSide() {
    // A conversation still running ends here, so the next test starts clean.
    waitUntil([] { return !disk::TransferRunning(); }, 10000);
    for (const auto& connection : connections_) QObject::disconnect(connection);
    listener_.close();
    disk::SetTransferHost(nullptr, nullptr);
    disk::SetMessageHandler(previousHandler_);
    disk::SetRestoreSaveHandler({});
    disk::SetLocalRequestHandler({});
    disk::pendingTransfer() = disk::PendingTransfer{};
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
