// A digraph spells the directive.
%:include "series/reader.hpp"
