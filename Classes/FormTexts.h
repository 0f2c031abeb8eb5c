#pragma once
#include <array>
#include <string>

/// The ten forms' names and descriptions, read by the collection book's pages and the evolution window.
struct FormTexts {
    static constexpr int kForms = 10;
    /// Index 0 = form 1.
    static const std::array<std::string, kForms> _name;
    static const std::array<std::string, kForms> _text;
    /// The name of `form` (1-based); forms past the table's end name the last one, since the experience
    /// table may hold more levels than there are forms.
    static const std::string& nameOfForm(int form);
};
