// The name patterns of the find calls, shared by the module's local search and the disk-client:
// '*' matches any run of bytes, '?' any one byte, and "*.*" matches every name, as on Windows.
// Plain C++ with no dependencies, so that both libraries build it from this one source.
#pragma once

#include <string_view>

namespace wildcard {

// Whether a name holds '*' or '?', i.e. names a pattern rather than one entry.
bool hasWildcard(std::string_view name);

bool matches(std::string_view pattern, std::string_view name);

}  // namespace wildcard
