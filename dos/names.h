// What the layer knows of DOS names that the programs need too: ASCII
// upper-casing (DOS folds a-z only), wildcards, and the search template.
#pragma once

#include <string>
#include <string_view>

namespace dos {

// a-z to A-Z, every other byte as it is (inline: name comparisons fold
// every byte they compare).
inline char upper_ascii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
std::string upper_ascii(std::string_view text);
// True when the name holds a "*" or a "?".
bool has_wildcards(std::string_view name);
// True when the last component of a search pattern ("*.*", "????????.???",
// "*.?*") matches every DOS name: its search template is all "?".
bool matches_every_name(const std::string& component);

}  // namespace dos
