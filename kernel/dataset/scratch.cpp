// Scratch files (table 48): sequential byte files of a step, kept in an
// unlinked temporary file so that nothing is left behind, with 64-bit
// positions.
#include <cstring>
#include <string>

#include "kernel/dataset/state.h"
#include "kernel/platform.h"
#include "kernel/session.h"

namespace qor::kernel::dataset {

namespace {

// Size of the read-ahead block: 1 << 18 = 262144 bytes. Reads of at most a quarter of it (65536
// bytes) go through the block, and larger reads go straight to the file.
constexpr int64_t kReadAheadBytes = int64_t{1} << 18;

// Issues kScratchFileError with the text as its single string value; every caller then returns
// kStatusIo.
void scratch_error(const std::string& what) {
    session().log().issue_values(msgid::kScratchFileError, {MsgValue{'s', 0, 0.0, what}});
}

// Accepts a handle only while its magic matches and its descriptor is open. close_scratch clears
// both, so a closed handle gets kStatusNoHandle instead of an operation on descriptor -1.
ScratchFile* file_from(void* f) {
    auto* s = static_cast<ScratchFile*>(f);
    return s != nullptr && s->magic == kScratchMagic && s->fd >= 0 ? s : nullptr;
}

// *file_out is cleared before any check, so a failed call leaves no stale handle. The open block
// is only tested for null; its contents are not read.
int32_t svc_file_open(void** file_out, void* open_block) {
    if (file_out != nullptr) *file_out = nullptr;
    if (file_out == nullptr || open_block == nullptr) return kStatusBadCall;
    const std::string dir = platform::temp_dir();
    const int fd = platform::create_scratch(dir);
    if (fd < 0) {
        scratch_error("cannot create a file in " + dir + ": " + platform::last_error_text());
        return kStatusIo;
    }
    auto f = std::make_unique<ScratchFile>();
    f->fd = fd;
    *file_out = f.get();
    // The current scope's files list owns the ScratchFile, and the caller holds only the raw
    // pointer taken just before the move.
    current_scope().files.push_back(std::move(f));
    return 0;
}

// Position -2 keeps the position at 0 and makes the next write start the
// file anew; other negative positions are refused.
int32_t svc_file_seek64(void* file, int64_t position) {
    ScratchFile* f = file_from(file);
    if (f == nullptr) return kStatusNoHandle;
    // The truncation is not done here: the restart flag defers it to the next svc_file_write, so a
    // seek of -2 followed only by reads leaves the file intact.
    if (position == -2) {
        f->position = 0;
        f->restart = true;
        return 0;
    }
    if (position < 0) return kStatusBadCall;
    f->position = position;
    f->restart = false;
    return 0;
}

// The 32-bit position widens unchanged, so -2 keeps its restart meaning here too.
int32_t svc_file_seek(void* file, int32_t position) { return svc_file_seek64(file, position); }

int32_t svc_file_read(void* file, void* destination, int64_t bytes) {
    ScratchFile* f = file_from(file);
    if (f == nullptr) return kStatusNoHandle;
    if (bytes == 0) return 0;
    if (bytes < 0 || destination == nullptr) return kStatusBadCall;
    auto* p = static_cast<char*>(destination);
    // Small reads (one row at a time) are served from a read-ahead block.
    if (bytes <= kReadAheadBytes / 4) {
        // The block is refilled from the current position whenever the wanted range is not wholly
        // inside it. For example, with cache_start 0, cache_length 262144, position 262140 and
        // bytes 8, the end 262148 exceeds 262144, so the block is refilled starting at 262140.
        if (f->position < f->cache_start || f->position + bytes > f->cache_start + f->cache_length) {
            // The block grows once to its full size and is then reused by later refills.
            if (f->cache.size() < static_cast<std::size_t>(kReadAheadBytes))
                f->cache.resize(static_cast<std::size_t>(kReadAheadBytes));
            // The length is zeroed before filling, so a failed read leaves no stale block behind.
            f->cache_length = 0;
            f->cache_start = f->position;
            int64_t got = 0;
            // read_at may return fewer bytes than asked, so the loop continues until the block is
            // full or the file ends (n == 0).
            while (got < kReadAheadBytes) {
                const int64_t n = platform::read_at(f->fd, f->cache.data() + got, kReadAheadBytes - got, f->position + got);
                if (n < 0) {
                    scratch_error("read failed: " + platform::last_error_text());
                    return kStatusIo;
                }
                if (n == 0) break;
                got += n;
            }
            f->cache_length = got;
            // A fill that reached end of file with fewer bytes than asked gives end of data and
            // leaves the position unchanged. For example, 10 bytes left with 16 asked returns
            // kStatusEndOfData.
            if (got < bytes) return kStatusEndOfData;
        }
        std::memcpy(p, f->cache.data() + (f->position - f->cache_start), static_cast<std::size_t>(bytes));
        f->position += bytes;
        return 0;
    }
    int64_t done = 0;
    // A large read bypasses the block. On a short file it returns end of data with the position
    // unchanged, although part of the destination may already be filled.
    while (done < bytes) {
        const int64_t n = platform::read_at(f->fd, p + done, bytes - done, f->position + done);
        if (n < 0) {
            scratch_error("read failed: " + platform::last_error_text());
            return kStatusIo;
        }
        if (n == 0) return kStatusEndOfData;
        done += n;
    }
    f->position += bytes;
    return 0;
}

int32_t svc_file_write(void* file, const void* source, int64_t bytes) {
    ScratchFile* f = file_from(file);
    if (f == nullptr) return kStatusNoHandle;
    // Every write, even of zero bytes, drops the read-ahead block, since the written range may
    // overlap it. The next small read refills from the file.
    f->cache_length = 0;
    // A pending restart truncates at the current position (0 after seek -2) before the bytes-zero
    // check, so even an empty write empties the file.
    if (f->restart) {
        if (!platform::truncate(f->fd, f->position)) {
            scratch_error("cannot restart the file: " + platform::last_error_text());
            return kStatusIo;
        }
        f->restart = false;
    }
    if (bytes == 0) return 0;
    if (bytes < 0 || source == nullptr) return kStatusBadCall;
    const auto* p = static_cast<const char*>(source);
    int64_t done = 0;
    while (done < bytes) {
        const int64_t n = platform::write_at(f->fd, p + done, bytes - done, f->position + done);
        // A result of zero counts as failure along with negative ones; otherwise a write that
        // makes no progress would loop forever.
        if (n <= 0) {
            scratch_error("write failed: " + platform::last_error_text());
            return kStatusIo;
        }
        done += n;
    }
    f->position += bytes;
    return 0;
}

int32_t svc_file_getpos(void* file, int64_t* position) {
    ScratchFile* f = file_from(file);
    // A null output pointer is also answered with kStatusNoHandle.
    if (f == nullptr || position == nullptr) return kStatusNoHandle;
    *position = f->position;
    return 0;
}

}  // namespace

// Only the descriptor is closed and the handle invalidated; the object stays owned by its scope. A
// second call does nothing because fd is already -1.
void close_scratch(ScratchFile* f) {
    if (f == nullptr || f->fd < 0) return;
    platform::close(f->fd);
    f->fd = -1;
    f->magic = 0;
}

// Registers the six file services with the session.
void install_scratch_services(Session& s) {
    s.provide<svc::host_file_open>(&svc_file_open);
    s.provide<svc::host_file_seek>(&svc_file_seek);
    s.provide<svc::host_file_seek64>(&svc_file_seek64);
    s.provide<svc::host_file_read>(&svc_file_read);
    s.provide<svc::host_file_write>(&svc_file_write);
    s.provide<svc::host_file_getpos>(&svc_file_getpos);
}

}  // namespace qor::kernel::dataset
