// A fake input data set served through the kernel's record protocol: BY
// groups of rows (a time ID value and VAR values), read through the read
// routine, the generic read service or the fast move, with observation
// numbers from the kernel.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/dataset.h"
#include "front_fixture.h"
#include "host/civil.h"

namespace qor::front::testing {

// Day number of a date (days since 1 January 1960).
inline double day(int y, int m, int d) {
    return static_cast<double>(civil::days_from_civil(y, m, d) - civil::days_from_civil(1960, 1, 1));
}

struct Row {
    double id;
    std::vector<double> values;
    int32_t obs = 0;  // set when the data set is built
};

struct FakeSource {
    uint8_t kernel0[32];
    const Row* row;  // 32: the source of a fast move
};

struct FakeDataSet {
    HostDataSet object{};
    HostCursor cursor{};
    HostDsRoutines routines{};
    HostMoveRoutine move = nullptr;
    FakeSource source{};
    std::vector<std::vector<Row>> groups;
    std::size_t group = 0;      // the group the next read comes from (0-based)
    std::size_t next = 0;       // its next row
    const Row* current = nullptr;
    ZTSInput* reader = nullptr;
    std::size_t bound = 0;      // values the reader bound (its VAR variables)
    int32_t reads = 0;
    int32_t groups_stepped = 0;
    int32_t fail_at = 0;        // observation whose read fails (the read routine only)
};

inline FakeDataSet* g_data_set = nullptr;

inline const Row* fake_next_row() {
    FakeDataSet& f = *g_data_set;
    if (f.group >= f.groups.size() || f.next >= f.groups[f.group].size()) return nullptr;
    ++f.reads;
    return &f.groups[f.group][f.next++];
}

// Copies a row into the reader's bound buffers: the values of the bound
// variables only, as the kernel's cursor does (a row may carry more).
inline void fake_move(const Row* row) {
    ZTSInput& r = *g_data_set->reader;
    r.tid.id_value = row->id;
    for (std::size_t i = 0; i < row->values.size() && i < g_data_set->bound; ++i) r.ds.values[i] = row->values[i];
}

// Installs the fake data set as the reader of st's input. Modes: 0 the read
// routine and host_ds_cursor_get, 1 the generic read service, 2 the read
// routine with the fast move, 3 the read routine with every status through
// host_rec_status.
inline void install_fake_data_set(kernel::Session& s, FakeDataSet& f, RunState& st, int mode) {
    ZTSInput& reader = st.reader;
    g_data_set = &f;
    f.reader = &reader;
    f.bound = static_cast<std::size_t>(std::max(st.vars.count, 0));
    int32_t obs = 0;
    for (auto& g : f.groups)
        for (Row& row : g) row.obs = ++obs;
    reader.ds.request.handle = &f.object;
    reader.ds.cursor = &f.cursor;
    f.routines.read = +[](void* part) -> int32_t {
        const Row* row = fake_next_row();
        auto* p = static_cast<DataSetPart*>(part);
        if (row != nullptr && row->obs == g_data_set->fail_at) {
            p->request.record = nullptr;
            g_data_set->current = nullptr;
            return static_cast<int32_t>(0x80120005u);
        }
        EXPECT_EQ(p->request.code, kReadNext);
        EXPECT_NE(p->request.flags & kReadFlagCount, 0);
        p->request.record = const_cast<Row*>(row);
        g_data_set->current = row;
        g_data_set->source.row = row;
        return row != nullptr ? 0 : static_cast<int32_t>(0x80000801u);
    };
    f.object.routines = &f.routines;
    if (mode == 1) f.object.flags = kDsFlagGenericRead;
    if (mode == 3) f.object.flags = kDsFlagAlwaysStatus;
    if (mode == 2) {
        f.cursor.flags = kCursorFlagFastRead;
        f.cursor.source = &f.source;
        f.move = +[](void* ref) -> int32_t {
            EXPECT_EQ(ref, &g_data_set->move);
            EXPECT_EQ(g_data_set->cursor.move_target, nullptr);
            fake_move(static_cast<const Row*>(g_data_set->cursor.move_source));
            return 0;
        };
        f.cursor.move_ref = &f.move;
        f.cursor.move_target = &f;  // must be cleared before every move
    }
    s.provide<svc::host_ds_read_next>(+[](void*) -> int32_t {
        const Row* row = fake_next_row();
        g_data_set->current = row;
        g_data_set->object.generic_record = const_cast<Row*>(row);
        return row != nullptr ? 0 : static_cast<int32_t>(0x80000801u);
    });
    s.provide<svc::host_rec_status>(+[](void* part, int32_t status, int32_t) -> int32_t {
        if (status != 0) {
            g_data_set->object.current = nullptr;
        } else {
            ++g_data_set->object.records_read;
            g_data_set->object.current = static_cast<DataSetPart*>(part)->request.record;
        }
        return status;
    });
    s.provide<svc::host_ds_cursor_get>(+[](void* cursor, int32_t) -> int32_t {
        EXPECT_EQ(cursor, &g_data_set->cursor);
        fake_move(g_data_set->current);
        return 0;
    });
    s.provide<svc::host_ds_request>(+[](void* request, void* buffer) -> int32_t {
        EXPECT_EQ(static_cast<HostReadRequest*>(request)->code, kRequestObsNumber);
        const int32_t n = g_data_set->current != nullptr ? g_data_set->current->obs : 0;
        std::memcpy(static_cast<uint8_t*>(buffer) + kObsNumberOffset, &n, 4);
        return 0;
    });
    s.provide<svc::host_ds_next_group>(+[](void*) -> int32_t {
        FakeDataSet& d = *g_data_set;
        if (d.groups_stepped > 0) ++d.group;
        ++d.groups_stepped;
        d.next = 0;
        d.object.current = nullptr;
        return d.group < d.groups.size() ? 1 : 0;
    });
}

}  // namespace qor::front::testing
