// "userup": the file list as one list frame, then every file of the list in data frames
// and an end frame, each message after the engine's acknowledgement of the previous one.
// The next chunk is read while the acknowledgement of the last one travels.
#include <QFileInfo>
#include <QStringList>
#include <memory>
#include <utility>

#include "client/session/clientsession.h"
#include "client/session/conversation.h"
#include "client/session/uploadlist.h"
#include "client/util/bytes.h"
#include "client/util/paths.h"
#include "common/file_io.h"
#include "common/frames.h"

namespace ravizo::client {

namespace {

namespace frames = ravizo::frames;

// The engine answers the list at once; later acknowledgements wait as long as its own.
constexpr int kFirstAckMs = 1000;
constexpr int kAckMs = frames::kTimeoutMs;

class FileUpload final : public FileConversation {
public:
    FileUpload(ClientSession& session, QString base, QStringList files, bool listSent)
        : FileConversation(session, TransferKind::fileUpload),
          base_(std::move(base)),
          files_(std::move(files)),
          listSent_(listSent) {}

private:
    enum class Step { firstAck, sending, lastAck, stored };

    void begin() override;
    void received() override;
    // The engine answers the last end frame once it holds that file; a close before that
    // answer is an upload it could not store, told with what it did confirm.
    void stop() override {
        if (step_ == Step::stored)
            finish(true);
        else
            breakOff();
    }
    void wrapUp(TransferOutcome outcome) override;
    TransferAmount arrived() const override;

    void openFile(int index);
    void sendNext();

    const QString base_;
    const QStringList files_;
    const bool listSent_;
    Step step_ = Step::firstAck;
    int index_ = 0;
    // The engine acknowledges a file's end frame once it has stored the file.
    bool endSent_ = false;
    qint64 fileBytes_ = 0;  // sent of the file in progress
    int confirmedFiles_ = 0;
    qint64 confirmedBytes_ = 0;
    ravizo::FileReader file_;
    std::unique_ptr<frames::ChunkReader> chunks_;
};

void FileUpload::begin() {
    openProgress(false, static_cast<int>(files_.size()));
    if (!listSent_) {
        const QByteArray list = uploadListFrame(base_, files_);
        if (list.isEmpty()) {
            finish(false);
            return;
        }
        if (!send(list)) {
            breakOff();
            return;
        }
    }
    expectWithin(kFirstAckMs);
}

void FileUpload::received() {
    if ((step_ == Step::firstAck || step_ == Step::sending) && checkCancel()) return;
    while (!finished() && takeAck()) {
        if (endSent_) {
            endSent_ = false;
            ++confirmedFiles_;
            confirmedBytes_ += fileBytes_;
            fileBytes_ = 0;
        }
        switch (step_) {
            case Step::firstAck:
                if (files_.isEmpty()) {
                    finish(true);
                    return;
                }
                step_ = Step::sending;
                openFile(0);
                sendNext();
                break;
            case Step::sending: sendNext(); break;
            case Step::lastAck: step_ = Step::stored; break;  // the engine closes next
            case Step::stored: break;
        }
    }
}

void FileUpload::openFile(int index) {
    file_.close();
    if (index < files_.size() && file_.open(toNativePath(files_[index]).toStdString()))
        chunks_ = std::make_unique<frames::ChunkReader>(
            [this](char* buffer, std::size_t size) { return file_.read(buffer, size); });
    else
        chunks_ = std::make_unique<frames::ChunkReader>();  // sent as an empty file
    chunks_->prefetch();
}

void FileUpload::sendNext() {
    const std::string_view frame = chunks_->nextFrame();
    if (!frame.empty()) {
        if (!send(QByteArrayView(frame.data(), static_cast<qsizetype>(frame.size())))) {
            stop();
            return;
        }
        chunks_->prefetch();
        fileBytes_ += static_cast<qint64>(frame.size() - 4);
        countMoved(static_cast<qint64>(frame.size() - 4), index_ + 1);
        expectWithin(kAckMs);
        return;
    }
    // A file that could not be read to its end gets no end frame: it would look whole.
    if (chunks_->failed()) {
        finish(false);
        return;
    }
    if (!send(frames::kEndFrame)) {
        stop();
        return;
    }
    endSent_ = true;
    if (++index_ >= files_.size()) {
        // Waiting for the engine to store the last file and close keeps the listing that
        // follows from missing it.
        step_ = Step::lastAck;
        expectWithin(kAckMs);
        return;
    }
    openFile(index_);
    expectWithin(kAckMs);
}

TransferAmount FileUpload::arrived() const {
    TransferAmount amount{confirmedFiles_, static_cast<int>(files_.size()), confirmedBytes_, 0};
    for (const QString& file : files_) amount.totalBytes += QFileInfo(toNativePath(file)).size();
    return amount;
}

void FileUpload::wrapUp(TransferOutcome) {
    chunks_.reset();
    file_.close();
    closeProgress();
    session().requestListingAndUsage();
}

}  // namespace

std::unique_ptr<Conversation> makeFileUpload(ClientSession& session, QString base,
                                             QStringList files, bool listSent) {
    return std::make_unique<FileUpload>(session, std::move(base), std::move(files), listSent);
}

QByteArray uploadListFrame(const QString& base, const QStringList& files) {
    QStringList names;
    names.reserve(files.size());
    for (const QString& file : files) names.append(uploadName(file, base));
    QByteArray list = toUtf8Bytes(names.join(u'*'));
    if (!packBytes(list)) return {};
    return makeFrame(list);
}

}  // namespace ravizo::client
