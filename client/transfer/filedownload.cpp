// "userdown": the engine's list frame, then every listed file's data frames up to its end
// frame. Each frame is acknowledged as soon as it is whole and written while the next one
// travels. A file is written beside its target and renamed over it only when its end
// frame arrives; a name that would leave the download folder is taken in and written
// nowhere.
#include <QStringList>
#include <utility>

#include "client/transfer/conversation.h"
#include "client/util/api.h"
#include "client/util/bytes.h"
#include "client/util/paths.h"
#include "common/file_io.h"
#include "common/frames.h"
#include "common/paths.h"

namespace disk {

namespace {

namespace frames = ravizo::frames;

class FileDownload final : public FileConversation {
public:
    explicit FileDownload(QString target)
        : FileConversation(TransferKind::fileDownload), target_(std::move(target)) {}

private:
    void begin() override;
    void received() override;
    void wrapUp(bool completed) override;

    void takeList(QByteArrayView payload);
    void takeData(QByteArrayView payload);
    void openFile(int index);

    const QString target_;
    bool listTaken_ = false;
    QStringList names_;
    int index_ = 0;
    ravizo::TempFileWriter file_;
    QString folderMade_;  // the folder the last file went into
};

void FileDownload::begin() { expectWithin(frames::kTimeoutMs); }

void FileDownload::received() {
    while (!finished()) {
        if (listTaken_ && checkCancel()) return;
        QByteArrayView payload;
        const qsizetype cap = static_cast<qsizetype>(listTaken_ ? frames::kMaxDataPayload
                                                                : frames::kMaxListPayload);
        switch (takeFrame(cap, &payload)) {
            case FrameStatus::partial: return;
            case FrameStatus::broken: finish(false); return;
            case FrameStatus::whole: break;
        }
        if (listTaken_)
            takeData(payload);
        else
            takeList(payload);
    }
}

void FileDownload::takeList(QByteArrayView payload) {
    QByteArray list = payload.toByteArray();
    if (!UnpackBytes(list)) {
        finish(false);
        return;
    }
    const QString text = FromUtf8Bytes(list);
    if (!text.isEmpty()) names_ = text.split(u'*');
    listTaken_ = true;
    if (!send(frames::kAck)) {
        finish(false);
        return;
    }
    openProgress(true, static_cast<int>(names_.size()));
    if (names_.isEmpty()) {
        finish(true);
        return;
    }
    openFile(0);
    expectWithin(frames::kTimeoutMs);
}

void FileDownload::takeData(QByteArrayView payload) {
    const bool end = payload == QByteArrayView(frames::kEndPayload);
    // The engine sends its next frame while this one is written.
    if (!send(frames::kAck)) {
        finish(false);
        return;
    }
    if (end) {
        file_.commit(false);
        if (++index_ >= names_.size()) {
            finish(true);
            return;
        }
        openFile(index_);
    } else {
        file_.write(std::string_view(payload.data(), static_cast<std::size_t>(payload.size())));
        countMoved(payload.size(), index_ + 1);
    }
    expectWithin(frames::kTimeoutMs);
}

void FileDownload::openFile(int index) {
    file_ = ravizo::TempFileWriter();
    const std::optional<std::string> inside =
        ravizo::normalizedInside(names_[index].toStdString());
    if (!inside || inside->empty()) return;
    const QString path = target_ + QString::fromStdString(*inside);
    // Files of one folder come one after the other; its chain is made once.
    const QString folder = ParentFolder(path);
    if (folder != folderMade_) {
        MakeFolderChain(folder);
        folderMade_ = folder;
    }
    file_.open(toNativePath(path).toStdString());
}

void FileDownload::wrapUp(bool) {
    file_.abort();
    closeProgress();
    pendingTransfer().downloadTarget.clear();
}

}  // namespace

Conversation* ReceiveDownloadFiles(qintptr requestId) {
    const QString target = pendingTransfer().downloadTarget;
    if (target.size() < 3) return nullptr;
    pendingTransfer().cancelTransfer = false;
    return startConversation(std::make_unique<FileDownload>(target), requestId);
}

}  // namespace disk
