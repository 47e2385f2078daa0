#include "client/session/writebehind.h"

#include "client/util/api.h"

namespace ravizo::client {

WriteBehind::WriteBehind() : thread_([this] { run(); }) {}

WriteBehind::~WriteBehind() {
    abort();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void WriteBehind::open(const QString& folder, const QString& nativePath) {
    push({Kind::open, folder, nativePath, {}});
}

void WriteBehind::write(QByteArrayView bytes) { push({Kind::write, {}, {}, bytes.toByteArray()}); }

void WriteBehind::commit() { push({Kind::commit, {}, {}, {}}); }

void WriteBehind::push(Job job) {
    std::unique_lock lock(mutex_);
    if (queuedBytes_ >= kMaxQueuedBytes) {
        changed_.notify_all();
        changed_.wait(lock,
                      [this] { return queuedBytes_ < kMaxQueuedBytes || failure_ || closed_; });
    }
    if (failure_ || closed_) return;
    queuedBytes_ += job.bytes.size();
    jobs_.push_back(std::move(job));
    const bool wake = queuedBytes_ >= kWakeBytes || jobs_.size() >= kWakeJobs;
    lock.unlock();
    if (wake) changed_.notify_all();
}

void WriteBehind::drain() {
    std::unique_lock lock(mutex_);
    changed_.notify_all();
    changed_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void WriteBehind::abort() {
    std::unique_lock lock(mutex_);
    jobs_.clear();
    queuedBytes_ = 0;
    closed_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !busy_; });
    // The thread is idle and finds no job: the file is this thread's now.
    file_.abort();
}

std::optional<QString> WriteBehind::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

void WriteBehind::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;  // stopping
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        queuedBytes_ -= job.bytes.size();
        busy_ = true;
        lock.unlock();
        perform(job);
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

void WriteBehind::perform(Job& job) {
    bool ok = true;
    switch (job.kind) {
        case Kind::open:
            file_ = ravizo::TempFileWriter();
            path_ = job.path;
            if (!job.folder.isEmpty()) disk::MakeFolderChain(job.folder);
            if (!path_.isEmpty()) ok = file_.open(path_.toStdString());
            break;
        case Kind::write:
            if (file_.isOpen()) {
                ok = file_.write(std::string_view(job.bytes.constData(),
                                                  static_cast<std::size_t>(job.bytes.size())));
            }
            break;
        case Kind::commit:
            if (file_.isOpen()) ok = file_.commit(false);
            break;
    }
    if (ok) return;
    file_.abort();
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = path_;
    jobs_.clear();
    queuedBytes_ = 0;
}

}  // namespace ravizo::client
