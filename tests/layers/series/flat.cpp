// Found in a folder the build adds for this source alone
// (compile_commands.json: -Ifront, as target_include_directories gives it).
#include "options.h"
