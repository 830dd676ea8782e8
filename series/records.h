// The VAR list of a step: the series variables a step reads, with their
// names and labels as blank-padded fields.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qor {

// One VAR variable.
struct VarInfo {
    int32_t number;        // the variable's number in the input data set
    int16_t name_length;
    char name[32];
    int16_t label_length;
    char label[256];
};
static_assert(offsetof(VarInfo, number) == 0);
static_assert(offsetof(VarInfo, name_length) == 4);
static_assert(offsetof(VarInfo, name) == 6);
static_assert(offsetof(VarInfo, label_length) == 38);
static_assert(offsetof(VarInfo, label) == 40);
static_assert(sizeof(VarInfo) == 296);

// The VAR variables of a step, in statement order (sorted by name under
// SORTNAMES).
struct VarInfoList {
    int32_t count;          // 0 without a VAR statement
    int32_t* numbers;       // the VAR slot's variable numbers (the kernel's list)
    VarInfo* items;         // one record per variable, from the step pool
};
static_assert(offsetof(VarInfoList, count) == 0);
static_assert(offsetof(VarInfoList, numbers) == 8);
static_assert(offsetof(VarInfoList, items) == 16);
static_assert(sizeof(VarInfoList) == 24);

}  // namespace qor
