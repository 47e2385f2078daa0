// "upsave": every acknowledgement of the engine (the first opens the exchange) is answered
// with the next chunk of the packed archive, the last one with the end frame. What the
// guest sees of it belongs to the game saves.
#include <QFileInfo>

#include "client/session/clientsession.h"
#include "client/session/conversation.h"
#include "client/util/paths.h"
#include "common/file_io.h"
#include "common/frames.h"

namespace ravizo::client {

namespace {

namespace frames = ravizo::frames;

class SaveUpload final : public Conversation {
public:
    SaveUpload(ClientSession& session, QString archive)
        : Conversation(session, TransferKind::saveBackup), archivePath_(std::move(archive)) {}

private:
    void begin() override;
    void received() override;
    // After the end frame the engine stores the archive, then closes the connection; a
    // wait that runs out first leaves it unknown whether the archive was kept. A close
    // looks the same when the engine was killed before storing it, so an engine that took
    // the login key up answers once the archive is in place, and only that answer counts.
    void stop() override {
        if (endSent_ && closedByPeer() && !session().keyTakenUp())
            finish(true);
        else
            breakOff();
    }
    void wrapUp(TransferOutcome) override { archive_.close(); }
    TransferAmount arrived() const override { return {0, 1, 0, archiveBytes_}; }

    const QString archivePath_;
    qint64 archiveBytes_ = -1;
    bool endSent_ = false;
    ravizo::FileReader archive_;
    frames::ChunkReader chunks_{[this](char* buffer, std::size_t size) {
        return archive_.read(buffer, size);
    }};
};

void SaveUpload::begin() {
    // A missing archive is a failed backup, not an empty one that would replace the
    // user's stored save.
    if (!archive_.open(toNativePath(archivePath_).toStdString())) {
        finish(false);
        return;
    }
    archiveBytes_ = QFileInfo(toNativePath(archivePath_)).size();
    chunks_.prefetch();
    expectWithin(frames::kTimeoutMs);
}

void SaveUpload::received() {
    if (endSent_) {
        if (session().keyTakenUp() && takeAck())
            finish(true);
        else
            takeAll();
        return;
    }
    while (!finished() && takeAck()) {
        const std::string_view frame = chunks_.nextFrame();
        if (frame.empty()) {
            // A read error must not end in an end frame: a cut archive would be stored.
            if (chunks_.failed()) {
                finish(false);
            } else if (send(frames::kEndFrame)) {
                // Told once the engine has it: when it closes, not when the frame left.
                endSent_ = true;
                expectWithin(frames::kTimeoutMs);
            } else {
                breakOff();
            }
            return;
        }
        if (!send(QByteArrayView(frame.data(), static_cast<qsizetype>(frame.size())))) {
            breakOff();
            return;
        }
        chunks_.prefetch();
        expectWithin(frames::kTimeoutMs);
    }
}

}  // namespace

std::unique_ptr<Conversation> makeSaveUpload(ClientSession& session, QString archive) {
    return std::make_unique<SaveUpload>(session, std::move(archive));
}

}  // namespace ravizo::client
