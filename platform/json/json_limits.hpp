#pragma once
// Limits of the JSON object model: what a text from the network may make the parser build.
// HACKING.md "## Limits" lists them with what a client gets.
#include <cstddef>

namespace platform::limits {

// Deepest nesting of arrays and objects a parsed JSON text may have. The parser, the tree's
// destructor and the writer all recurse per level: the bound keeps them far from the stack's
// end, and no product body needs more than one level. Past it: "Invalid JSON" (400).
inline constexpr std::size_t KMaxJsonDepth = 64;
// Memory the tree of one parsed JSON body may take: KJsonTreeBytesPerBodyByte bytes for each
// byte of the body, at least KMinJsonTreeBytes (a product's body, a few hundred bytes, takes a
// few kilobytes) and at most KMaxJsonTreeBytes. A value of two bytes ("0,") takes about fifty
// as a node of the tree, so without a bound an 8 MiB body of them took over 300 MB. Past it:
// 413 "Payload Too Large".
inline constexpr std::size_t KJsonTreeBytesPerBodyByte = 8;
inline constexpr std::size_t KMinJsonTreeBytes = 64 * 1024;
inline constexpr std::size_t KMaxJsonTreeBytes = 64 * 1024 * 1024;
// The trees of all requests together, past the first KMinJsonTreeBytes of each (which every
// request may take, 2 MiB for the 32 in work): with the bodies' own budget (256 MiB) it keeps
// the program under 512 MB however many large bodies come at once. Past it: 503 "Service
// Unavailable" with Retry-After.
inline constexpr std::size_t KMaxJsonTreeMemory = 64 * 1024 * 1024;

} // namespace platform::limits
