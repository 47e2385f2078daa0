// "userdown": the engine's list frame, then every listed file's data frames up to its end
// frame. The connection is taken from the event loop and received on a thread of its own
// with blocking reads, as the engine waits for each acknowledgement before its next frame:
// a frame is acknowledged as soon as it is whole and handed to the writer thread
// (writebehind.h), which writes it while the next one travels. The receiving thread's
// progress and outcome are posted back to the UI thread, which ends it by shutting the
// connection down.
//
// A file is written beside its target and renamed over it only when its end frame arrives.
// Where each listed name goes is downloadlist.h's to say; one that goes nowhere is taken in
// and written nowhere. A file that cannot be written here ends the download: its temporary
// file goes and the outcome names it. A selected file the list leaves out was not on the
// server: a download that ends whole says so (notOnServer) rather than success.
#include <QByteArray>
#include <QStringList>
#include <atomic>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <utility>

#include "client/session/clientsession.h"
#include "client/session/conversation.h"
#include "client/session/downloadlist.h"
#include "client/session/writebehind.h"
#include "client/util/api.h"
#include "client/util/paths.h"
#include "common/file_io.h"
#include "common/frames.h"
#include "common/net.h"

namespace ravizo::client {

namespace {

namespace frames = ravizo::frames;

// Received bytes are posted to the UI thread in steps of this size, not per frame.
constexpr qint64 kProgressPostBytes = 512 * 1024;

class FileDownload final : public FileConversation {
public:
    FileDownload(ClientSession& session, QString target, QStringList selected,
                 QStringList folders)
        : FileConversation(session, TransferKind::fileDownload),
          target_(std::move(target)),
          selected_(std::move(selected)),
          folders_(std::move(folders)) {}
    ~FileDownload() override { stopReceiving(); }

private:
    struct Ending {
        TransferOutcome outcome;
        QString detail;  // the native path that could not be written
        TransferAmount amount = {};  // brokenOff: the files in place
    };
    // The end of a download that took in every listed file.
    Ending wholeEnd() const {
        return absent_.isEmpty() ? Ending{TransferOutcome::completed, {}}
                                 : Ending{TransferOutcome::notOnServer, {}};
    }

    void begin() override;
    void received() override {}  // the receiving thread has the connection
    void wrapUp(TransferOutcome outcome) override;
    TransferOutcome settled(TransferOutcome asked) const override {
        return asked == TransferOutcome::cancelled && receivedWhole_ ? wholeEnd().outcome : asked;
    }

    // The receiving thread's.
    void receive(QByteArray early);
    Ending receiveAll(frames::FrameReader& reader);
    static void openFile(WriteBehind& writer, const QString& path, QString* folderMade);
    void postMoved(qint64 bytes, int file);

    void stopReceiving();

    const QString target_;
    const QStringList selected_;
    const QStringList folders_;  // the selected items the guest's listing showed as folders
    net::TcpStream stream_;  // closed by the UI thread once the receiver ended
    std::atomic<bool> stopping_{false};
    // Set by the receiver when every file was written and renamed, with the selected files
    // the list left out; read after it is joined.
    bool receivedWhole_ = false;
    QStringList absent_;
    std::thread receiver_;
};

void FileDownload::begin() {
    QByteArray early;
    const int fd = releaseConnection(&early);
    if (fd < 0) {
        finish(false);
        return;
    }
    stream_ = net::TcpStream(fd);
    receiver_ = std::thread([this, early = std::move(early)]() mutable { receive(std::move(early)); });
}

void FileDownload::receive(QByteArray early) {
    frames::FrameReader reader(stream_);
    reader.preload(std::string_view(early.constData(), static_cast<std::size_t>(early.size())));
    early.clear();
    Ending ending = receiveAll(reader);
    // A cancel that came after the last file was in place must not report it as cut off.
    receivedWhole_ = ending.outcome == TransferOutcome::completed ||
                     ending.outcome == TransferOutcome::notOnServer;
    QMetaObject::invokeMethod(this, [this, ending = std::move(ending)] {
        if (finished()) return;
        if (!ending.detail.isEmpty()) setDetail(toClientPath(ending.detail));
        if (ending.outcome == TransferOutcome::brokenOff) setDetail(amountDetail(ending.amount));
        finish(ending.outcome);
    }, Qt::QueuedConnection);
}

FileDownload::Ending FileDownload::receiveAll(frames::FrameReader& reader) {
    const Ending failed{TransferOutcome::failed, {}};
    const Ending cutBeforeList{TransferOutcome::brokenOff, {}};
    switch (reader.read(frames::kMaxListPayload)) {
        case frames::FrameReader::Status::frame: break;
        case frames::FrameReader::Status::broken: return cutBeforeList;
        case frames::FrameReader::Status::tooLong: return failed;
    }
    const std::optional<DownloadTargets> paths =
        downloadTargets(reader.payload(), target_, selected_);
    if (!paths) return failed;
    // A folder that came to nothing was empty, or is gone: either way nothing here changes.
    for (const QString& name : notListed(*paths, selected_))
        if (!folders_.contains(name)) absent_.append(name);
    const int files = static_cast<int>(paths->size());
    if (!stream_.sendAll(frames::kAck, frames::kTimeoutMs))
        return {TransferOutcome::brokenOff, {}, {0, files, 0, -1}};
    QMetaObject::invokeMethod(this, [this, files] {
        if (!finished()) openProgress(true, files);
    }, Qt::QueuedConnection);
    if (paths->isEmpty()) return wholeEnd();

    WriteBehind writer;
    QString folderMade;  // the folder the last file went into
    qint64 unposted = 0;
    TransferAmount whole{0, files, 0, -1};
    qint64 fileBytes = 0;
    // The files whose end arrived are put in place; the one cut off is dropped.
    const auto brokenOff = [&writer, &whole]() -> Ending {
        writer.drain();
        if (const std::optional<QString> failure = writer.failure())
            return {TransferOutcome::writeFailed, *failure};
        return {TransferOutcome::brokenOff, {}, whole};
    };
    for (int index = 0; index < files; ++index) {
        openFile(writer, (*paths)[index], &folderMade);
        fileBytes = 0;
        for (;;) {
            if (stopping_) return {TransferOutcome::cancelled, {}};
            const frames::FrameReader::Status status = reader.readLength(frames::kMaxDataPayload);
            if (status == frames::FrameReader::Status::broken)
                return stopping_ ? Ending{TransferOutcome::cancelled, {}} : brokenOff();
            if (status != frames::FrameReader::Status::frame || reader.length() == 0)
                return failed;
            // Answered as soon as its length is in: the engine's next frame then travels
            // while this one's payload arrives and is written.
            if (!stream_.sendAll(frames::kAck, frames::kTimeoutMs) ||
                reader.readRest() != frames::FrameReader::Status::frame)
                return stopping_ ? Ending{TransferOutcome::cancelled, {}} : brokenOff();
            if (const std::optional<QString> failure = writer.failure())
                return {TransferOutcome::writeFailed, *failure};
            const std::string_view payload = reader.payload();
            if (payload == frames::kEndPayload) break;
            writer.write(QByteArrayView(payload.data(), static_cast<qsizetype>(payload.size())));
            fileBytes += static_cast<qint64>(payload.size());
            unposted += static_cast<qint64>(payload.size());
            if (unposted >= kProgressPostBytes) {
                postMoved(unposted, index + 1);
                unposted = 0;
            }
        }
        writer.commit();
        ++whole.files;
        whole.bytes += fileBytes;
    }
    writer.drain();
    if (const std::optional<QString> failure = writer.failure())
        return {TransferOutcome::writeFailed, *failure};
    return wholeEnd();
}

// `path` is "" for a file written nowhere.
void FileDownload::openFile(WriteBehind& writer, const QString& path, QString* folderMade) {
    if (path.isEmpty()) {
        writer.open({}, {});
        return;
    }
    // Files of one folder come one after the other; its chain is made once.
    QString folder = parentFolder(path);
    if (folder == *folderMade)
        folder.clear();
    else
        *folderMade = folder;
    writer.open(folder, toNativePath(path));
}

void FileDownload::postMoved(qint64 bytes, int file) {
    QMetaObject::invokeMethod(this, [this, bytes, file] {
        if (!finished()) countMoved(bytes, file);
    }, Qt::QueuedConnection);
}

void FileDownload::stopReceiving() {
    if (!receiver_.joinable()) return;
    stopping_ = true;
    // Wakes a receiver waiting on the connection; the engine sees it end.
    ::shutdown(stream_.fd(), SHUT_RDWR);
    receiver_.join();
}

void FileDownload::wrapUp(TransferOutcome) {
    stopReceiving();
    if (receivedWhole_ && !absent_.isEmpty()) setDetail(absent_.join(u'*') + u'*');
    stream_.close();
    closeProgress();
}

}  // namespace

std::unique_ptr<Conversation> makeFileDownload(ClientSession& session, QString target,
                                               QStringList selected, QStringList folders) {
    return std::make_unique<FileDownload>(session, std::move(target), std::move(selected),
                                          std::move(folders));
}

}  // namespace ravizo::client
