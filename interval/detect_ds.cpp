// Interval detection and the interval check over a numeric variable of a
// data set, read record by record through the kernel's record protocol.
// The handle forms leave the data set before its first record; the named
// forms open and close it themselves.
#include <cstring>

#include "host/dataset.h"
#include "host/missing.h"
#include "host/services.h"
#include "interval/detect.h"
#include "interval/interval.h"

namespace qor {

namespace {

using detect::Checker;
using detect::Scanner;

// Reads the records of a data set in order.
class Records {
public:
    // The opaque handle is used directly as the host data set; nothing is copied.
    explicit Records(void* handle) : data_set_(static_cast<HostDataSet*>(handle)) {}

    enum class Next { Record, End, Failed };

    // Each call requests the next record. Generic-read data sets go through the host, and others
    // call their own read routine and store its status. A nonzero status or the always-status flag
    // hands the status to host_rec_status; otherwise the record count and current record are
    // updated. A null record means end of data, unless the status is negative, which is reported
    // as a failure.
    Next next() {
        request_.handle = data_set_;
        request_.code = kReadNext;
        request_.flags |= kReadFlagCount;
        void* record;
        if ((data_set_->flags & kDsFlagGenericRead) != 0) {
            host::host_ds_read_next(&request_);
            record = data_set_->generic_record;
        } else {
            const int32_t status = data_set_->routines->read(&request_);
            data_set_->status = status;
            if (status != 0 || (data_set_->flags & kDsFlagAlwaysStatus) != 0) {
                host::host_rec_status(&request_, status, 1);
            } else {
                ++data_set_->records_read;
                data_set_->current = request_.record;
            }
            record = data_set_->current;
        }
        if (record != nullptr) return Next::Record;
        // A read that failed is no end of the data.
        return data_set_->status < 0 ? Next::Failed : Next::End;
    }

    // Succeeds only when host_ds_get_num returns 0.
    bool value(int32_t variable, double& v) { return host::host_ds_get_num(data_set_, variable, &v) == 0; }
    void rewind() { host::host_ds_rewind(data_set_, kRewindGroup); }

private:
    HostDataSet* data_set_;
    HostReadRequest request_{};
};

// Rewinds before and after the pass, so the data set is left at its start. range[0] gets the first
// record's value only if it is finite; later values never fill it. range[1] gets the last value
// read, including the one that stopped the check. An empty data set checks as exact and leaves
// range untouched.
int32_t check(void* handle, int32_t variable, const IntervalDesc* desc, double* range) {
    if (handle == nullptr || desc == nullptr) return kDetectNone;
    Checker checker(desc);
    Records records(handle);
    records.rewind();
    int32_t result = -1;
    bool fetched = false;
    double last = 0;
    for (;;) {
        const Records::Next n = records.next();
        if (n == Records::Next::End) break;
        double v;
        if (n == Records::Next::Failed || !records.value(variable, v)) {
            result = kDetectReadFailed;
            break;
        }
        if (!fetched && range != nullptr && !is_not_finite(v)) range[0] = v;
        fetched = true;
        last = v;
        result = checker.step(v);
        if (result >= 0) break;
    }
    if (result < 0) result = checker.result();
    if (fetched && range != nullptr) range[1] = last;
    records.rewind();
    return result;
}

// Opens the data set of a name for reading a numeric variable: 0, or 102
// to 105 (nothing is left open then).
int32_t open_named(const char* name, int32_t length, const char* variable, int32_t variable_length, void** handle,
                   int32_t* number) {
    *handle = nullptr;
    // The name must split into a libref of 0 to 8 characters and a member of 1 to 32. Both are
    // stored blank-padded in the open block.
    if (name == nullptr || length <= 0) return kDetectBadName;
    HostNamePart libref{}, member{};
    int32_t word = 0;
    if (host::host_name_parse(4, name, length, &word, 2, &libref, &member) != 0) return kDetectBadName;
    if (libref.length > 8 || libref.length < 0 || member.length <= 0 || member.length > 32) return kDetectBadName;
    HostDsOpenBlock block{};
    std::memset(block.libref, ' ', sizeof block.libref);
    std::memcpy(block.libref, libref.text, static_cast<std::size_t>(libref.length));
    std::memset(block.member, ' ', sizeof block.member);
    std::memcpy(block.member, member.text, static_cast<std::size_t>(member.length));
    block.member_length = member.length;
    block.mode = kDsOpenInputScan;
    block.minus_one = -1;
    block.one = 1;
    void* h = nullptr;
    // Once the open succeeds, every later failure closes the data set before returning, so the
    // caller never holds a handle after a nonzero result.
    if (host::host_ds_open(&h, &block) < 0 || h == nullptr) return kDetectCannotOpen;
    int32_t result = 0;
    int32_t num = 0;
    HostVarDesc* desc = nullptr;
    if (variable == nullptr || variable_length <= 0 || host::host_var_find(h, variable, variable_length, &num, 0) < 0 ||
        num <= 0 || host::host_var_info(h, num, &desc) < 0 || desc == nullptr) {
        result = kDetectNoVariable;
    } else if (desc->type != kVarNumeric) {
        result = kDetectNotNumeric;
    }
    if (result != 0) {
        host::host_ds_close(h, 0);
        return result;
    }
    // The data set is prepared for reading before the handle and variable number are handed back.
    host::host_ds_read_prepare(h);
    *handle = h;
    *number = num;
    return 0;
}

}  // namespace

int32_t zintchk_ds(void* handle, int32_t variable, const IntervalDesc* desc) {
    return check(handle, variable, desc, nullptr);
}

int32_t zintchk_ds_range(void* handle, int32_t variable, const IntervalDesc* desc, double* range) {
    return check(handle, variable, desc, range);
}

// Mirrors zintget_array over records. The scan pass stops at the first ordering or read error and
// rewinds afterward. The guess is then checked with further full passes, one per WEEKDAY pattern
// tried, each rewinding before and after. first keeps the triple start used to refill info for a
// WEEKDAY replacement.
int32_t zintget_ds(void* handle, int32_t variable, IntervalDesc* out, IntervalInfo* info) {
    if (info != nullptr) std::memset(info, 0, sizeof *info);
    if (out == nullptr) return kDetectNone;
    std::memset(out, 0, sizeof *out);
    if (handle == nullptr) return kDetectNone;
    Records records(handle);
    records.rewind();
    Scanner scan;
    int32_t stop = -1;
    for (;;) {
        const Records::Next n = records.next();
        if (n == Records::Next::End) break;
        double v;
        if (n == Records::Next::Failed || !records.value(variable, v)) {
            stop = kDetectReadFailed;
            break;
        }
        stop = scan.step(v);
        if (stop >= 0) break;
    }
    records.rewind();
    if (stop >= 0) return stop;
    // Fewer than three records, including an empty data set, cannot form a triple.
    if (scan.count() < 3) return kDetectTooFew;
    const double* t = scan.triple();
    const double first = t[0];
    if (zintget3(t[0], t[1], t[2], out, info) != kGuessFound) return kDetectNone;
    const int32_t r = zintchk_ds(handle, variable, out);
    if (r == kDetectExact) return kDetectExact;
    if (r != kDetectGaps) return kDetectNone;
    if (!((out->kind == kIntObs || out->kind == kIntDay) && out->multiplier == 1)) return kDetectGaps;
    const auto& names = out->state == kStateSeconds ? detect::kDtWeekdayAlternatives : detect::kWeekdayAlternatives;
    for (std::string_view n : names) {
        const IntervalDesc w = detect::named(n);
        const int32_t rw = zintchk_ds(handle, variable, &w);
        if (rw == kDetectExact || rw == kDetectGaps) {
            *out = w;
            if (info != nullptr) {
                std::memset(info, 0, sizeof *info);
                detect::fill_info(info, *out, first);
            }
            return rw;
        }
    }
    return kDetectGaps;
}

// Both outputs are cleared before opening, so they are zeroed even when the name or variable is
// rejected. The data set is closed whatever zintget_ds returns.
int32_t zintget_dsname(const char* name, int32_t length, const char* variable, int32_t variable_length,
                       IntervalDesc* out, IntervalInfo* info) {
    if (info != nullptr) std::memset(info, 0, sizeof *info);
    if (out != nullptr) std::memset(out, 0, sizeof *out);
    void* h = nullptr;
    int32_t number = 0;
    const int32_t opened = open_named(name, length, variable, variable_length, &h, &number);
    if (opened != 0) return opened;
    const int32_t r = zintget_ds(h, number, out, info);
    host::host_ds_close(h, 0);
    return r;
}

// Unlike the guess form, nothing is cleared here, so range is untouched when opening fails.
int32_t zintchk_dsname(const char* name, int32_t length, const char* variable, int32_t variable_length,
                       const IntervalDesc* desc, double* range) {
    void* h = nullptr;
    int32_t number = 0;
    const int32_t opened = open_named(name, length, variable, variable_length, &h, &number);
    if (opened != 0) return opened;
    const int32_t r = zintchk_ds_range(h, number, desc, range);
    host::host_ds_close(h, 0);
    return r;
}

}  // namespace qor
