// "upsave": every acknowledgement of the engine (the first opens the exchange) is answered
// with the next chunk of the temporary archive, the last one with the end frame. The wait
// tip stays up for the whole conversation; one message box tells how it went.
#include "client/language/mlanguage.h"
#include "client/net/clientstate.h"
#include "client/net/waittip.h"
#include "client/transfer/conversation.h"
#include "client/util/api.h"
#include "client/util/paths.h"
#include "common/file_io.h"
#include "common/frames.h"

namespace disk {

namespace {

namespace frames = ravizo::frames;

class SaveUpload final : public Conversation {
public:
    SaveUpload() : Conversation(TransferKind::saveUpload) {}

private:
    void begin() override;
    void received() override;
    void wrapUp(bool completed) override;

    ravizo::FileReader archive_;
    frames::ChunkReader chunks_{[this](char* buffer, std::size_t size) {
        return archive_.read(buffer, size);
    }};
};

void SaveUpload::begin() {
    // A missing archive is a failed backup, not an empty one that would replace the
    // user's stored save.
    if (!archive_.open(toNativePath(SaveArchivePath()).toStdString())) {
        finish(false);
        return;
    }
    chunks_.prefetch();
    expectWithin(frames::kTimeoutMs);
}

void SaveUpload::received() {
    while (!finished() && takeAck()) {
        const std::string_view frame = chunks_.nextFrame();
        if (frame.empty()) {
            // A read error must not end in an end frame: a cut archive would be stored.
            finish(!chunks_.failed() && send(frames::kEndFrame));
            return;
        }
        if (!send(QByteArrayView(frame.data(), static_cast<qsizetype>(frame.size())))) {
            finish(false);
            return;
        }
        chunks_.prefetch();
        expectWithin(frames::kTimeoutMs);
    }
}

void SaveUpload::wrapUp(bool completed) {
    ravizo::client::closeWaitTip();
    pendingTransfer().saveTransferMode = 0;
    archive_.close();
    DeleteFileQuietly(SaveArchivePath());
    const mLanguage& language = clientLanguage();
    const QString& title = ravizo::client::clientState().messageTitle;
    if (completed)
        ShowMessage(language.GetLang(QStringLiteral("Message"), QStringLiteral("1007")), title);
    else
        ShowMessage(language.GetLang(QStringLiteral("Message"), QStringLiteral("1002")) +
                        QStringLiteral("2"),
                    title);
}

}  // namespace

Conversation* SendSaveArchive(qintptr requestId) {
    return startConversation(std::make_unique<SaveUpload>(), requestId);
}

}  // namespace disk
