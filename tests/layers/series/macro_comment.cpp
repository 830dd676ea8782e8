// The header named by a macro, the directive written with a comment after
// its "#": the macro is set under a conditional, so every branch read, the
// last definition (a header the file may include) wins, while the release
// build (NDEBUG) reads the first.
#/**/ifdef NDEBUG
#/**/define QOR_H "front/options.h"
#/**/else
#/**/define QOR_H "host/base.h"
#/**/endif
#/**/include QOR_H
