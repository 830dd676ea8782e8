/*
 * A worker thread sleeps on wake_ until a request or a stop, clears pending_, syncs fd_ with the
 * mutex released, and keeps only the first failure's text for finish.
 */
#include "kernel/dataset/disk_sync.h"

#include "kernel/platform.h"

namespace qor::kernel::dataset {

// thread_ is the last member, so everything run() uses exists before it starts.
DiskSync::DiskSync(std::FILE* out) : fd_(platform::file_descriptor(out)), thread_([this] { run(); }) {}

DiskSync::~DiskSync() {
    std::string ignored;
    finish(ignored);
}

void DiskSync::request() {
    {
        std::lock_guard lock(m_);
        pending_ = true;
    }
    wake_.notify_one();
}

bool DiskSync::finish(std::string& why) {
    {
        std::lock_guard lock(m_);
        stopping_ = true;
    }
    wake_.notify_one();
    // joinable covers the destructor's second call; after the join, failed_ and why_ are read
    // without the lock.
    if (thread_.joinable()) thread_.join();
    why = why_;
    return !failed_;
}

void DiskSync::run() {
    std::unique_lock lock(m_);
    for (;;) {
        wake_.wait(lock, [&] { return pending_ || stopping_; });
        // What is left at the stop is the commit's own sync's to do.
        if (stopping_) return;
        pending_ = false;
        lock.unlock();
        const bool ok = platform::sync_written(fd_);
        const std::string why = ok ? std::string() : platform::last_error_text();
        lock.lock();
        if (!ok && !failed_) {
            failed_ = true;
            why_ = why;
        }
    }
}

}  // namespace qor::kernel::dataset
