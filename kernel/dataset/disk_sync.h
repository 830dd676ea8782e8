#pragma once

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace qor::kernel::dataset {

// Puts a large output's rows on disk while the step goes on, on a thread of
// its own, so that the sync at the commit has little left to wait for. The
// writer asks after every few megabytes; a sync asked while one runs is
// done once that one ends. A failed sync is kept and told at finish: the
// output must then not be committed, since a later sync of the same file
// may not see the failure again.
class DiskSync {
public:
    // Made on the thread that writes `out`. Throws std::system_error when
    // no thread can be had.
    explicit DiskSync(std::FILE* out);
    ~DiskSync();
    DiskSync(const DiskSync&) = delete;
    DiskSync& operator=(const DiskSync&) = delete;

    // Asks for what was written to the file so far to be put on disk;
    // returns at once.
    void request();
    // Ends the thread, after the sync under way; false, with the failure's
    // text in `why`, when any sync failed.
    bool finish(std::string& why);

private:
    void run();

    int fd_;  // taken once: the stream itself is the writer's
    std::mutex m_;
    std::condition_variable wake_;
    bool pending_ = false;
    bool stopping_ = false;
    bool failed_ = false;
    std::string why_;
    std::thread thread_;
};

}  // namespace qor::kernel::dataset
