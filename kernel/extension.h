// The session context's slots and anchors, the extension environment and
// loader, the text converters, and the kernel's custom-interval extension
// (qzecintc): a registry of INTERVALDS entries and their tables of periods,
// reference-counted and cached until the step ends.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/extension.h"
#include "host/host.h"

namespace qor::kernel {

class Session;

// Switches and counters of the custom-interval extension for tests; all off
// (0) by default.
struct CustomKnobs {
    bool no_tables = false;           // query answers "nothing": the modules read data sets themselves
    int32_t fail_query = 0;           // a status: the operation fails with it
    int32_t fail_get_table = 0;
    int32_t fail_load = 0;
    int32_t fail_register = 0;
    int32_t fail_loader = 0;
    int32_t fail_create = 0;
    int32_t fail_anchor_register = 0;
};

struct CustomCounters {
    int64_t registrations = 0;  // entries registered
    int64_t loads = 0;          // tables read through a load
    int64_t references = 0;     // table references outstanding now
    int64_t leaked = 0;         // references still held when a step ended
    int64_t status_lines = 0;   // host_msg_status calls
    int64_t instances = 0;      // live extension instances
};

struct KernelTable;
struct KernelInstance;

// Everything the session keeps for the services of this unit.
struct ExtensionState {
    static constexpr int32_t kPageSize = 256;
    static constexpr int32_t kMaxPages = 256;

    // Slot pages as the modules read them: pages[slot >> 16][slot & 0xFFFF].
    void** pages[kMaxPages]{};
    std::vector<std::unique_ptr<void*[]>> page_storage;
    std::map<int32_t, void*> slot_callbacks;  // slot -> the routine its callback handle wraps
    int32_t next_slot = 1;
    std::map<std::string, int32_t> anchors;

    std::unique_ptr<uint8_t[]> converter_root;
    TextConverter to16{};
    TextConverter from16{};
    ExtLoader loader{};

    std::set<KernelInstance*> instances;
    CustomKnobs knobs;
    CustomCounters counters;

    ExtensionState();
    ~ExtensionState();
};

ExtensionState& extensions(Session& s);
CustomKnobs& custom_knobs(Session& s);
const CustomCounters& custom_counters(Session& s);

// The object a slot holds (null when empty or unknown).
void* slot_object(Session& s, int32_t slot);
// Releases every non-empty slot through its callback (session end).
void release_all_slots(Session& s);
// Drops cached tables nobody holds and counts references still held.
void end_step_tables(Session& s);
// Releases the custom-interval extension object the modules keep for the
// session, with its registered entries and loaded tables: a new INTERVALDS
// option is read afresh by the next step that uses a custom interval.
void forget_custom_intervals(Session& s);

void install_extension_services(Session& s);

}  // namespace qor::kernel
