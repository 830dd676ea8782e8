// The cycle check of a key that names a definition: before a drawing
// collects the occurrences of the definition a key names, it asks whether
// the references that start there lead back to a definition being
// evaluated; if so, that is a cycle and nothing of it is drawn.
//
// The answer comes from the components of the reference graph (the
// definitions that reach each other through keys that name definitions),
// worked out once per definition. A drawing names the definition it looks
// at itself, so that definition is reached again exactly when it shares a
// component with the one its key names. Besides the definition being drawn
// only COMB definitions carry the in-progress mark while a drawing looks at
// its keys (the COMBs whose members are being evaluated): a key whose
// references reach a COMB is checked by walking them.
//
// While a SettledDefinitions guard lives (an output writer's pass over the
// definitions, during which no definition or key changes), the components
// are kept from one evaluation to the next, so that a chain of n
// definitions is checked in time linear in n, not in n squared.
#pragma once

#include <cstdint>

#include "events/store.h"

namespace qor::eval {

// True when the references that start at `outer` (the definition a key of
// `def` names, looked up in `repository`) lead, in the repository, to a
// definition that is being evaluated or collected.
bool leads_to_in_progress(const events::EventDef* def, const events::EventDef* outer,
                          events::EventRepository* repository);

// True when `def` shares its component of the reference graph of
// `repository` with another definition: what is collected of it then
// depends on which of them are being collected.
bool in_shared_component(const events::EventDef* def, events::EventRepository* repository);

// The component of `def` in the reference graph of `repository`: a number
// that two definitions share exactly when they reach each other (kept
// while a SettledDefinitions guard lives), and in *size how many
// definitions it holds, and in *index a number of its own among the
// definitions of the repository looked at so far (from 0, dense).
int64_t component_of(const events::EventDef* def, events::EventRepository* repository, int64_t* size,
                     int64_t* index);

// Keeps the components worked out by the cycle check for the guard's life;
// a guard inside another one changes nothing.
class SettledDefinitions {
public:
    SettledDefinitions();
    ~SettledDefinitions();
    SettledDefinitions(const SettledDefinitions&) = delete;
    SettledDefinitions& operator=(const SettledDefinitions&) = delete;

private:
    bool outermost_;
};

// How many definitions the cycle check looked at the keys of on this
// thread so far: what keeping the components saves shows here.
int64_t cycle_check_visits();

}  // namespace qor::eval
