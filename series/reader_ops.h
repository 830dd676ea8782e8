// The operations of the single-data-set reader, as its table holds them.
// Internal to the series layer: callers go through ZTSInputOps.
#pragma once

#include "series/reader.h"

namespace qor {

int32_t ZTSInSetup(ZTSInput*);
int32_t ZTSInOpenWork(ZTSInput*);
int32_t ZTSInSetVars(ZTSInput*, int32_t, int32_t*, int32_t, ZTSInputVar*);
int32_t ZTSInSetIdVar(ZTSInput*, void**, int32_t);
void ZTSInSetMissing(ZTSInput*, int32_t, double);
void ZTSInSetStart(ZTSInput*, double, uint8_t);
void ZTSInSetEnd(ZTSInput*, double, uint8_t);
void ZTSInSetCutDate(ZTSInput*, double, uint8_t);
void ZTSInSetAlign(ZTSInput*, char);
int32_t ZTSInExtend(ZTSInput*, int32_t);
int32_t ZTSInReadRow(ZTSInput*, int32_t, double*);
int32_t ZTSInRowAddr(ZTSInput*, int32_t, double**);
int32_t ZTSInAccumVar(ZTSInput*, int32_t, int32_t, double, int32_t, int32_t);
int32_t ZTSInGetSeries(ZTSInput*, int32_t, double*);
int32_t ztsGetAccVarPtr(ZTSInput*, int32_t, double**);
int32_t ZTSInByStep(ZTSInput*);
int32_t ZTSInReadGroup(ZTSInput*);
int32_t ZTSInRelease(ZTSInput*);
int32_t ZTSInIsIdVar(ZTSInput*, void*, int32_t);
int32_t ZTSInFindVar(ZTSInput*, int32_t, void*, int32_t, int32_t);
int32_t ZTSInAddVar(ZTSInput*, int32_t, int32_t, void*, int32_t, int32_t, int32_t);
int32_t ZTSInIsByVar(ZTSInput*, void*, int32_t);
int32_t ZTSInSetNumVars(ZTSInput*, int32_t);
int32_t ZTSInSetIdFormat(ZTSInput*, const SlotFormat*);
void ZTSInSetOpt27(ZTSInput*, int32_t, uint8_t);
void ZTSInSetOpt28(ZTSInput*, int32_t, uint8_t);
int32_t ZTSInAdoptByVars(ZTSInput*, ZTSInput*, int32_t);
int32_t ZTSInMatchBy(ZTSInput*, ZTSInput*);

}  // namespace qor
