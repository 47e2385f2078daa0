/*
 * Feeds open, write and commit jobs to a writer thread through a queue guarded by mutex_. The
 * owner's calls add jobs, and the thread takes them one at a time in order. Both sides wait and
 * signal on changed_. The thread signals after every job, so drain(), abort() and a write() that
 * is waiting for room can see the thread idle or see that room has freed up.
 */
#include "client/session/writebehind.h"

#include <algorithm>

#include "client/util/api.h"

namespace ravizo::client {

namespace {

// Enough for a full queue and the block being written.
constexpr std::size_t kSpareBlocks =
    static_cast<std::size_t>(WriteBehind::kMaxQueuedBytes) / WriteBehind::kBlockBytes + 1;

constexpr std::size_t kFirstBlockBytes = 64 * 1024;

}  // namespace

WriteBehind::WriteBehind() : thread_([this] { run(); }) {}

// abort() empties the queue and waits until the thread is idle. This lets run() see stopping_ with
// no jobs and return, so join() cannot hang behind pending writes.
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

void WriteBehind::write(QByteArrayView bytes) {
    if (bytes.isEmpty()) return;
    const std::string_view view(bytes.data(), static_cast<std::size_t>(bytes.size()));
    std::unique_lock lock(mutex_);
    if (!waitForRoom(lock)) return;
    // The thread has not taken the last job yet: the bytes join its block.
    if (!jobs_.empty() && jobs_.back().kind == Kind::write &&
        jobs_.back().bytes.size() + view.size() <= kBlockBytes) {
        jobs_.back().bytes.append(view);
    } else {
        Job job{Kind::write, {}, {}, {}};
        // A reused block keeps the capacity it had before, so assign() below needs no new
        // allocation.
        if (!spareBlocks_.empty()) {
            job.bytes = std::move(spareBlocks_.back());
            spareBlocks_.pop_back();
        } else {
            // Small at first: a download of small files queues many blocks of a few bytes.
            job.bytes.reserve(std::max(kFirstBlockBytes, view.size()));
        }
        job.bytes.assign(view);
        jobs_.push_back(std::move(job));
    }
    // This counts the bytes in both cases. run() subtracts a whole block's size when it takes the
    // block.
    queuedBytes_ += bytes.size();
    wakeIfDue(lock);
}

void WriteBehind::commit() { push({Kind::commit, {}, {}, {}}); }

bool WriteBehind::waitForRoom(std::unique_lock<std::mutex>& lock) {
    // Notify before waiting, so the thread drains the queue even if batching never woke it.
    if (queuedBytes_ >= kMaxQueuedBytes) {
        changed_.notify_all();
        changed_.wait(lock,
                      [this] { return queuedBytes_ < kMaxQueuedBytes || failure_ || closed_; });
    }
    // False after a failure or abort(); the caller then drops its job without a word.
    return !failure_ && !closed_;
}

void WriteBehind::push(Job job) {
    std::unique_lock lock(mutex_);
    if (!waitForRoom(lock)) return;
    queuedBytes_ += static_cast<qsizetype>(job.bytes.size());
    jobs_.push_back(std::move(job));
    wakeIfDue(lock);
}

void WriteBehind::wakeIfDue(std::unique_lock<std::mutex>& lock) {
    // Example: a single 1 MiB write, or 64 jobs of any size, wakes the thread. Fewer jobs wait for
    // more work, drain() or a full queue.
    const bool wake = queuedBytes_ >= kWakeBytes || jobs_.size() >= kWakeJobs;
    // Unlocking first means the woken thread does not block at once on the mutex.
    lock.unlock();
    if (wake) changed_.notify_all();
}

void WriteBehind::drain() {
    std::unique_lock lock(mutex_);
    changed_.notify_all();
    // A failure clears jobs_, so this also returns after a failure.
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
        // The queue is empty here only when stopping_ is set.
        if (jobs_.empty()) return;  // stopping
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        // Subtracting before unlocking frees room at once for a write() that is waiting.
        queuedBytes_ -= static_cast<qsizetype>(job.bytes.size());
        busy_ = true;
        lock.unlock();
        perform(job);
        lock.lock();
        busy_ = false;
        // At most kSpareBlocks blocks are kept: 4 MiB / 1 MiB + 1 = 5.
        if (job.kind == Kind::write && spareBlocks_.size() < kSpareBlocks) {
            job.bytes.clear();
            spareBlocks_.push_back(std::move(job.bytes));
        }
        changed_.notify_all();
    }
}

void WriteBehind::perform(Job& job) {
    bool ok = true;
    switch (job.kind) {
        case Kind::open:
            file_ = ravizo::TempFileWriter();
            path_ = job.path;
            if (!job.folder.isEmpty()) makeFolderChain(job.folder);
            // With an empty path, file_ stays closed, so later writes and the commit do nothing
            // for this file.
            if (!path_.isEmpty()) ok = file_.open(path_.toStdString());
            break;
        case Kind::write:
            if (file_.isOpen()) {
                ok = file_.write(job.bytes);
            }
            break;
        case Kind::commit:
            if (file_.isOpen()) ok = file_.commit(false);
            break;
    }
    if (ok) return;
    file_.abort();
    std::lock_guard lock(mutex_);
    // Only the first failing path is kept. Clearing the queue drops every later job, and the
    // notify in run() then wakes any waiter.
    if (!failure_) failure_ = path_;
    jobs_.clear();
    queuedBytes_ = 0;
}

}  // namespace ravizo::client
