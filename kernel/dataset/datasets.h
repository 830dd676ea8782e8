// Data sets for kernel code: opening a data set by libref and member, and
// the switches that choose the record-protocol paths of a handle.
//
// A data set is the file MEMBER.csv of its library's directory with the
// sidecar MEMBER.schema.json. A handle is what the modules receive (it
// points to a HostDataSet, host/dataset.h). Handles opened during a step
// are closed when the step ends: inputs are closed, outputs are committed
// (renamed over the old data set) when their columns were defined and the
// step ended with a return code below 1000; otherwise the old data set is
// left as it was. Handles opened outside a step live until close() or
// finish_open_data_sets().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/dataset.h"
#include "host/return_codes.h"
#include "kernel/ds_status.h"

namespace qor::kernel::dataset {

enum class Mode { Input, Output };

// Opens libref.member. An empty or blank libref means WORK (the session's
// work_dir). Names are checked (library: a letter or underscore, then
// letters, digits and underscores, at most 8; member the same, at most 32);
// a name never reaches outside its library's directory. On failure the
// reason is issued as a kernel message (unless the member is blank), null
// is returned and *status (when given) receives a negative status.
HostDataSet* open(std::string_view libref, std::string_view member, Mode mode, int32_t* status = nullptr);
// Opens "member" or "libref.member".
HostDataSet* open_name(std::string_view name, Mode mode, int32_t* status = nullptr);

// Closes a handle (host_ds_close): an input is closed; an output is
// committed when its columns were defined. The handle's memory stays valid
// (and refuses every service) until its step ends.
int32_t close(HostDataSet* handle);

// Ends every handle opened outside a step, as a step end with return code
// rc would.
void finish_open_data_sets(int32_t rc);

// Sets the BY variables of an input for kernel code (as host_ds_set_by
// does from a BY slot): 1-based numbers, negative for DESCENDING. With
// notsorted the groups are runs of equal values and the order is not
// checked.
int32_t set_by(HostDataSet* handle, const int32_t* vars, int32_t count, bool notsorted);
// Marks the BY grouping of an input NOTSORTED (for the statement parser).
int32_t set_notsorted(HostDataSet* handle, bool notsorted);

// Record-protocol paths of a handle: the generic read service (object flag
// 1), every status through host_rec_status (object flag 2), and the fast
// move routines of its cursors and writer (cursor flags 1 and 2).
struct Paths {
    bool generic_read = false;
    bool always_status = false;
    bool fast_moves = false;
};
void set_paths(HostDataSet* handle, const Paths& paths);
// Paths given to every handle opened from now on in this session.
void set_default_paths(const Paths& paths);
// Bytes of the current BY group's records (with their places in the file)
// a handle keeps, so that a rewind to the group's start replays them
// instead of reading the file again (16 MiB unless set; 0 reads the file
// again every time).
void set_group_cache_bytes(HostDataSet* handle, std::size_t bytes);

// Directory a libref refers to (WORK included); empty when unknown.
std::string library_dir(std::string_view libref);

}  // namespace qor::kernel::dataset
