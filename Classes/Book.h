#pragma once
#include <array>
#include <string>

/// The collection book's texts for the ten forms, index 0 = form 1. The evolution window reads the
/// names; the book's pages show both.
class Book {
public:
    static constexpr int kForms = 10;
    static const std::array<std::string, kForms> _name;
    static const std::array<std::string, kForms> _text;
    /// The name of `form` (1-based); forms past the table's end name the last one.
    static const std::string& nameOfForm(int form);
};
