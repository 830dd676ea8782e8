// Chains of definitions. A KALMARK key that names another definition has
// that one collected inside its own collection, and a COMB member that is a
// COMB is evaluated inside the COMB's evaluation; either chain nests at
// most kMaxChainDepth deep, so that a long one cannot exhaust the stack.
// The definition being evaluated when a chain goes deeper is cut off there
// (it gets status 13, as a cycle does), and is warned about once per step
// by its own name, with the bound; such warnings are capped as the notes
// about definitions are (MAXERROR= plus one, then a note that the limit is
// reached). The definitions on the chain between it and the cut are not
// named: their own columns are right.
#pragma once

#include <cstdint>

#include "events/store.h"

namespace qor::eval {

inline constexpr int32_t kMaxChainDepth = 128;

// Marks the outermost definition of an evaluation (or of a collection
// called on its own), and the repository it was evaluated in, for the
// guard's life; a guard inside another one changes nothing.
class ChainRoot {
public:
    ChainRoot(events::EventDef* def, events::EventRepository* repository);
    ~ChainRoot();
    ChainRoot(const ChainRoot&) = delete;
    ChainRoot& operator=(const ChainRoot&) = delete;

private:
    bool outermost_;
};

// A chain reached the bound: counts the cut and warns about the outermost
// definition, unless it was warned about already or the cap is reached.
void chain_cut();

// How many chains were cut on this thread so far. A caller that sees the
// count grow across a collection that ended with 13 knows that the chain
// was cut, not broken, and adds no message of its own.
int64_t chain_cuts();

}  // namespace qor::eval
