// STAND-IN: the operations of the single-data-set reader other than
// 9, 11 and 31 (its set-up, group reading, accumulation and BY matching)
// and the multi-data-set reader: the general series-reader library, which
// the procedures do not call. Until they are built, each refuses: the
// reading operations and the multi-data-set factory with 64 (bad call), the
// BY step with 0 (no further group), the look-ups with 0 (not found); the
// setters that return nothing do nothing.
#include "series/reader_ops.h"

namespace qor {

int32_t ZTSInSetup(ZTSInput*) { return kZtsBadCall; }
int32_t ZTSInOpenWork(ZTSInput*) { return kZtsBadCall; }
int32_t ZTSInSetVars(ZTSInput*, int32_t, int32_t*, int32_t, ZTSInputVar*) { return kZtsBadCall; }
int32_t ZTSInSetIdVar(ZTSInput*, void**, int32_t) { return kZtsBadCall; }
void ZTSInSetMissing(ZTSInput*, int32_t, double) {}
void ZTSInSetStart(ZTSInput*, double, uint8_t) {}
void ZTSInSetEnd(ZTSInput*, double, uint8_t) {}
void ZTSInSetCutDate(ZTSInput*, double, uint8_t) {}
void ZTSInSetAlign(ZTSInput*, char) {}
int32_t ZTSInExtend(ZTSInput*, int32_t) { return kZtsBadCall; }
int32_t ZTSInReadRow(ZTSInput*, int32_t, double*) { return kZtsBadCall; }
int32_t ZTSInRowAddr(ZTSInput*, int32_t, double**) { return kZtsBadCall; }
int32_t ZTSInAccumVar(ZTSInput*, int32_t, int32_t, double, int32_t, int32_t) { return kZtsBadCall; }
int32_t ZTSInGetSeries(ZTSInput*, int32_t, double*) { return kZtsBadCall; }
int32_t ztsGetAccVarPtr(ZTSInput*, int32_t, double**) { return kZtsBadCall; }
int32_t ZTSInByStep(ZTSInput*) { return 0; }
int32_t ZTSInReadGroup(ZTSInput*) { return kZtsBadCall; }
int32_t ZTSInRelease(ZTSInput*) { return kZtsBadCall; }
int32_t ZTSInIsIdVar(ZTSInput*, void*, int32_t) { return 0; }
int32_t ZTSInFindVar(ZTSInput*, int32_t, void*, int32_t, int32_t) { return 0; }
int32_t ZTSInAddVar(ZTSInput*, int32_t, int32_t, void*, int32_t, int32_t, int32_t) { return kZtsBadCall; }
int32_t ZTSInIsByVar(ZTSInput*, void*, int32_t) { return 0; }
int32_t ZTSInSetNumVars(ZTSInput*, int32_t) { return kZtsBadCall; }
int32_t ZTSInSetIdFormat(ZTSInput*, const SlotFormat*) { return kZtsBadCall; }
void ZTSInSetOpt27(ZTSInput*, int32_t, uint8_t) {}
void ZTSInSetOpt28(ZTSInput*, int32_t, uint8_t) {}
int32_t ZTSInAdoptByVars(ZTSInput*, ZTSInput*, int32_t) { return kZtsBadCall; }
int32_t ZTSInMatchBy(ZTSInput*, ZTSInput*) { return kZtsBadCall; }

int32_t ZTSMultiInstall(ZTSInput*, const DataSetPart*, int32_t, const DataSetPart* const*) { return kZtsBadCall; }

}  // namespace qor
