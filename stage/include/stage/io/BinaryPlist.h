#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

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
    /// reached, or a string or key holding a NUL (no text of ours holds one, and every C path would
    /// cut the text there). Nothing when its structure is sound.
    static std::optional<std::string> structureFault(const std::uint8_t* data, std::size_t size, int maxDepth);
};

} // namespace stage
