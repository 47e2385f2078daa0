// "downsave": the engine's first message is "nofile" or the game id; after it the archive
// arrives in data frames up to the end frame, each acknowledged. The archive is written
// beside its target and renamed over it only when complete; the outcome's detail is the
// game id the engine named, for the game saves to restore.
#include "client/session/clientsession.h"
#include "client/session/conversation.h"
#include "client/util/paths.h"
#include "common/file_io.h"
#include "common/frames.h"
#include "common/server_settings.h"

namespace ravizo::client {

namespace {

namespace frames = ravizo::frames;

// The engine sends its first message as soon as it has connected.
constexpr int kFirstMessageMs = 1000;

class SaveDownload final : public Conversation {
public:
    SaveDownload(ClientSession& session, QString archive)
        : Conversation(session, TransferKind::saveRestore), archivePath_(std::move(archive)) {}

private:
    void begin() override { expectWithin(kFirstMessageMs); }
    void received() override;
    void wrapUp(TransferOutcome) override { archive_.abort(); }
    // The archive is kept only whole.
    TransferAmount arrived() const override { return {0, 1, 0, -1}; }

    void takeFirstMessage();

    const QString archivePath_;
    bool idTaken_ = false;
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
            finish(archive_.commit(false) ? TransferOutcome::completed
                                          : TransferOutcome::writeFailed);
            return;
        }
        if (!send(frames::kAck)) {
            breakOff();
            return;
        }
        if (!archive_.write(
                std::string_view(payload.data(), static_cast<std::size_t>(payload.size())))) {
            finish(TransferOutcome::writeFailed);
            return;
        }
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
    setDetail(QString::number(ravizo::server_settings::roundHalfEven(
        ravizo::server_settings::leadingNumber(text.toStdString()))));
    if (!archive_.open(toNativePath(archivePath_).toStdString())) {
        finish(TransferOutcome::writeFailed);
        return;
    }
    if (!send(frames::kAck)) {
        breakOff();
        return;
    }
    expectWithin(frames::kTimeoutMs);
}

}  // namespace

std::unique_ptr<Conversation> makeSaveDownload(ClientSession& session, QString archive) {
    return std::make_unique<SaveDownload>(session, std::move(archive));
}

}  // namespace ravizo::client
