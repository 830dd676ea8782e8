#include "eval/tables"
