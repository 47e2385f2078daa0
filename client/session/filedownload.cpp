// "userdown": the engine's list frame, then every listed file's data frames up to its end
// frame. Each frame is acknowledged as soon as it is whole and handed to the writer thread
// (writebehind.h), which writes it while the next one travels. A file is written beside
// its target and renamed over it only when its end frame arrives; a name that would leave
// the download folder is taken in and written nowhere. A file that cannot be written here
// ends the download: its temporary file goes and the outcome names it.
#include <QStringList>
#include <utility>

#include "client/session/clientsession.h"
#include "client/session/conversation.h"
#include "client/session/writebehind.h"
#include "client/util/api.h"
#include "client/util/bytes.h"
#include "client/util/paths.h"
#include "common/file_io.h"
#include "common/frames.h"
#include "common/paths.h"

namespace ravizo::client {

namespace {

namespace frames = ravizo::frames;

class FileDownload final : public FileConversation {
public:
    FileDownload(ClientSession& session, QString target)
        : FileConversation(session, TransferKind::fileDownload), target_(std::move(target)) {}

private:
    void begin() override;
    void received() override;
    void wrapUp(TransferOutcome outcome) override;

    void takeList(QByteArrayView payload);
    void takeData(QByteArrayView payload);
    void openFile(int index);
    void failWrite(const QString& path);

    const QString target_;
    bool listTaken_ = false;
    QStringList names_;
    int index_ = 0;
    WriteBehind writer_;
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
    if (!disk::UnpackBytes(list)) {
        finish(false);
        return;
    }
    const QString text = disk::FromUtf8Bytes(list);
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
    if (const std::optional<QString> failed = writer_.failure()) {
        failWrite(*failed);
        return;
    }
    if (end) {
        writer_.commit();
        if (++index_ >= names_.size()) {
            writer_.drain();
            if (const std::optional<QString> failed = writer_.failure())
                failWrite(*failed);
            else
                finish(true);
            return;
        }
        openFile(index_);
    } else {
        writer_.write(payload);
        countMoved(payload.size(), index_ + 1);
    }
    expectWithin(frames::kTimeoutMs);
}

void FileDownload::openFile(int index) {
    const std::optional<std::string> inside =
        ravizo::normalizedInside(names_[index].toStdString());
    if (!inside || inside->empty()) {
        writer_.open({}, {});
        return;
    }
    const QString path = target_ + QString::fromStdString(*inside);
    // Files of one folder come one after the other; its chain is made once.
    QString folder = disk::ParentFolder(path);
    if (folder == folderMade_)
        folder.clear();
    else
        folderMade_ = folder;
    writer_.open(folder, disk::toNativePath(path));
}

void FileDownload::failWrite(const QString& nativePath) {
    writer_.abort();
    setDetail(disk::toClientPath(nativePath));
    finish(TransferOutcome::writeFailed);
}

void FileDownload::wrapUp(TransferOutcome) {
    writer_.abort();
    closeProgress();
}

}  // namespace

std::unique_ptr<Conversation> makeFileDownload(ClientSession& session, QString target) {
    return std::make_unique<FileDownload>(session, std::move(target));
}

}  // namespace ravizo::client
