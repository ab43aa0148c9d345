#pragma once
// Limits of the JSON object model: what a text from the network may make the parser build.
// README.md "## Limits" lists them with what a client gets.
#include <cstddef>

namespace platform::limits {

// Deepest nesting of arrays and objects a parsed JSON text may have. The parser, the tree's
// destructor and the writer all recurse per level: the bound keeps them far from the stack's
// end, and no product body needs more than one level. Past it: "Invalid JSON" (400).
inline constexpr std::size_t KMaxJsonDepth = 64;

} // namespace platform::limits
