// A line marker, as a preprocessor writes one, names a file of series; the
// include after it is still this file's.
# 1 "series/reader.cpp"
#include "series/reader.hpp"
