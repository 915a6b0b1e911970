// Internals shared by the PPD engine's sources: the lookup index that the
// reader builds once per file, and small text helpers.
#ifndef OVK_PPD_PRIVATE_H
#define OVK_PPD_PRIVATE_H

#include "ppd.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ovk {

// A constraint with its options and choices looked up once.
struct PpdResolvedConstraint {
    const PpdConstraint* source;
    PpdOption* option1;
    PpdChoice* choice1;  // null with any1: the option's marked choice counts
    PpdOption* option2;
    PpdChoice* choice2;
    bool any1;
    bool any2;
};

// Hash that lets the tables be searched with a string_view.
struct PpdKeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

template <typename T>
using PpdTable = std::unordered_map<std::string, T, PpdKeyHash, std::equal_to<>>;

// Lookup tables of a finished PpdFile.
struct PpdIndex {
    PpdTable<PpdOption*> options;  // lower-case keyword -> first option
    PpdTable<PpdSize*> sizes;      // exact name -> size
    std::vector<PpdResolvedConstraint> constraints;       // file order
};

// Builds the lookup tables of a finished file; false when memory runs out.
bool ppd_build_index(PpdFile* ppd);

// ASCII case-insensitive comparison, the same under every locale.
int ppd_strcasecmp(const char* a, const char* b);
int ppd_strncasecmp(const char* a, const char* b, size_t n);

// Copies src into a fixed field of size bytes, cut without splitting a
// UTF-8 character.
void ppd_copy(char* dst, size_t size, const char* src);

// Reads a number in C notation after white space, whatever the locale; the
// position after it, or null when there is none.
const char* ppd_scan_float(const char* s, float* out);

// The first option with that keyword (any case), walking groups and subgroups.
PpdOption* ppd_find_option_walk(PpdFile* ppd, const char* keyword);

// The first size with exactly that name.
PpdSize* ppd_find_size(PpdFile* ppd, const char* name);

}  // namespace ovk

#endif
