#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace stage {

/// The structure of a binary property list, checked before any parser builds a tree from it. A
/// binary document names its objects through an offset table and lets any object be referenced
/// many times, so a few hundred bytes can describe a tree of billions of nodes or one nested deeper
/// than any recursive reader survives; the check walks the object graph once, in time linear in the
/// file, and never builds the tree.
class BinaryPlist {
public:
    /// Most objects a document may reach, counting an object again for every reference to it: the
    /// size of the tree a reader would build. Our largest sheets reach a few thousand.
    static constexpr std::uint64_t kMaxObjectsReached = std::uint64_t{1} << 18;

    /// Why the document at `data` cannot be read safely: a damaged trailer or offset table, an
    /// object or reference outside the document, a reference loop, arrays and dictionaries nested
    /// more than `maxDepth` levels (the top one counts), more than kMaxObjectsReached objects
    /// reached, or a dictionary key holding a NUL (the library keeps keys as C strings: it would
    /// cut the key there or assert). A string value may hold NULs. Nothing when its structure is
    /// sound; then `asciiWithNul`, when given, receives where the marker of every ASCII string
    /// reached that holds a NUL lies (the library cuts such a string at its NUL; as data, of the
    /// same marker but for its type, it reads whole).
    static std::optional<std::string> structureFault(const std::uint8_t* data, std::size_t size, int maxDepth,
                                                     std::vector<std::size_t>* asciiWithNul = nullptr);
};

} // namespace stage
