// A line splice inside the directive.
#inc\
lude "eval/shapes.h"
