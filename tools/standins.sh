#!/usr/bin/env bash
# Lists every stand-in: code that takes the place of a part not built yet.
# Each is marked by a comment beginning "STAND-IN:" that says what it stands
# in for and what it does meanwhile. Usage: standins.sh [SOURCE_DIR]
cd "${1:-$(dirname "$0")/..}" || exit 2
grep -rn --include='*.h' --include='*.cpp' --include='*.def' '// STAND-IN:' \
    host interval series events eval front modules kernel |
    sed -E 's|^([^:]+:[0-9]+):[[:space:]]*// STAND-IN:[[:space:]]*|\1  |'
