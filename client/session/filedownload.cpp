// "userdown": the engine's list frame, then every listed file's data frames up to its end
// frame. Each frame is acknowledged as soon as it is whole and written while the next one
// travels. A file is written beside its target and renamed over it only when its end
// frame arrives; a name that would leave the download folder is taken in and written
// nowhere. A file that cannot be written here ends the download: its temporary file goes
// and the outcome names it.
#include <QStringList>
#include <utility>

#include "client/session/clientsession.h"
#include "client/session/conversation.h"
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
    bool openFile(int index);
    void failWrite();

    const QString target_;
    bool listTaken_ = false;
    QStringList names_;
    int index_ = 0;
    ravizo::TempFileWriter file_;
    QString folderMade_;  // the folder the last file went into
    QString path_;        // where the current file goes, "" when it goes nowhere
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
    if (!openFile(0)) return;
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
        if (file_.isOpen() && !file_.commit(false)) {
            failWrite();
            return;
        }
        if (++index_ >= names_.size()) {
            finish(true);
            return;
        }
        if (!openFile(index_)) return;
    } else {
        if (file_.isOpen() &&
            !file_.write(std::string_view(payload.data(), static_cast<std::size_t>(payload.size())))) {
            failWrite();
            return;
        }
        countMoved(payload.size(), index_ + 1);
    }
    expectWithin(frames::kTimeoutMs);
}

bool FileDownload::openFile(int index) {
    file_ = ravizo::TempFileWriter();
    path_.clear();
    const std::optional<std::string> inside =
        ravizo::normalizedInside(names_[index].toStdString());
    if (!inside || inside->empty()) return true;
    path_ = target_ + QString::fromStdString(*inside);
    // Files of one folder come one after the other; its chain is made once.
    const QString folder = disk::ParentFolder(path_);
    if (folder != folderMade_) {
        disk::MakeFolderChain(folder);
        folderMade_ = folder;
    }
    if (file_.open(disk::toNativePath(path_).toStdString())) return true;
    failWrite();
    return false;
}

void FileDownload::failWrite() {
    file_.abort();
    setDetail(path_);
    finish(TransferOutcome::writeFailed);
}

void FileDownload::wrapUp(TransferOutcome) {
    file_.abort();
    closeProgress();
}

}  // namespace

std::unique_ptr<Conversation> makeFileDownload(ClientSession& session, QString target) {
    return std::make_unique<FileDownload>(session, std::move(target));
}

}  // namespace ravizo::client
