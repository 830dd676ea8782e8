/*
 * Finds the k-th length-prefixed string across a chain of name-list blocks, giving 0 on success or
 * 1 when k is out of range.
 */
#include "host/parse.h"

namespace qor {

int32_t strlistget(const NameBlock* first, int32_t k, const char** text, int32_t* length) {
    if (k < 0) return 1;
    int32_t first_index = 0;
    const NameBlock* block = first;
    while (block != nullptr && block->last_index < k) {
        first_index = block->last_index + 1;
        block = block->next;
    }
    if (block == nullptr) return 1;
    const uint8_t* p = block->strings;
    // Skips the block's earlier strings, each one length byte plus its characters.
    for (int32_t i = first_index; i < k; ++i) p += 1 + p[0];
    *text = reinterpret_cast<const char*>(p + 1);
    *length = p[0];
    return 0;
}

}  // namespace qor
