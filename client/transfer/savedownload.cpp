// "downsave": the engine's first message is "nofile" or the game id; after it the archive
// arrives in data frames up to the end frame, each acknowledged. The archive is written
// beside the temporary archive and renamed over it only when complete, then handed to the
// restore. The wait tip stays up for the whole conversation.
#include "client/language/mlanguage.h"
#include "client/net/clientstate.h"
#include "client/net/waittip.h"
#include "client/transfer/conversation.h"
#include "client/util/api.h"
#include "client/util/paths.h"
#include "common/file_io.h"
#include "common/frames.h"
#include "common/server_settings.h"

namespace disk {

namespace {

namespace frames = ravizo::frames;

// The engine sends its first message as soon as it has connected.
constexpr int kFirstMessageMs = 1000;

class SaveDownload final : public Conversation {
public:
    SaveDownload() : Conversation(TransferKind::saveDownload) {}

private:
    void begin() override { expectWithin(kFirstMessageMs); }
    void received() override;
    void wrapUp(bool completed) override;

    void takeFirstMessage();

    bool idTaken_ = false;
    int gameId_ = 0;
    ravizo::TempFileWriter archive_;
};

void SaveDownload::received() {
    if (!idTaken_) {
        takeFirstMessage();
        return;
    }
    while (!finished()) {
        QByteArrayView payload;
        switch (takeFrame(static_cast<qsizetype>(frames::kMaxDataPayload), &payload)) {
            case FrameStatus::partial: return;
            case FrameStatus::broken: finish(false); return;
            case FrameStatus::whole: break;
        }
        if (payload == QByteArrayView(frames::kEndPayload)) {
            finish(archive_.commit(false));
            return;
        }
        if (!send(frames::kAck)) {
            finish(false);
            return;
        }
        archive_.write(std::string_view(payload.data(), static_cast<std::size_t>(payload.size())));
        expectWithin(frames::kTimeoutMs);
    }
}

void SaveDownload::takeFirstMessage() {
    const QString text = QString::fromLocal8Bit(takeAll());
    if (text == QLatin1String(frames::kNoFile.data(), frames::kNoFile.size())) {
        finish(false);
        return;
    }
    idTaken_ = true;
    gameId_ = ravizo::server_settings::roundHalfEven(
        ravizo::server_settings::leadingNumber(text.toStdString()));
    archive_.open(toNativePath(SaveArchivePath()).toStdString());
    if (!send(frames::kAck)) {
        finish(false);
        return;
    }
    expectWithin(frames::kTimeoutMs);
}

void SaveDownload::wrapUp(bool completed) {
    archive_.abort();
    pendingTransfer().saveTransferMode = 0;
    if (completed) {
        runRestoreSave(gameId_);
        ravizo::client::closeWaitTip();
        return;
    }
    ravizo::client::closeWaitTip();
    ShowMessage(clientLanguage().GetLang(QStringLiteral("Message"), QStringLiteral("1006")),
                ravizo::client::clientState().messageTitle);
}

}  // namespace

Conversation* ReceiveSaveArchive(qintptr requestId) {
    return startConversation(std::make_unique<SaveDownload>(), requestId);
}

}  // namespace disk
