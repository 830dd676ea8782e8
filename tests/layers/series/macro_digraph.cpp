// The same, the directives spelled with the digraph "%:".
%:ifndef _WIN32
%:define QOR_H "front/options.h"
%:else
%:define QOR_H "host/base.h"
%:endif
%:include QOR_H
