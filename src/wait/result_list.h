// A result wait's table: each text WaitForAny is to look for, with the name
// of the result it gives. The table must number its results 1, 2, 3 ... in
// its own order, as the wait does, and the ";"-separated list the wait takes
// must spell the table's texts in that order, so an entry added, dropped or
// moved on one side only fails the build instead of shifting every later
// result. The list stays a literal of its own: the DOS program keeps it with
// the other texts, where an array made from the table would cost it padding.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/text.h"
#include "wait/wait.h"

namespace Wait {

template <typename Result>
struct Expected {
    Result Number;
    Base::Text Text;
};

// The results run 1 to Count in the table's order, and End, the first name
// past the last result, is Count + 1: nothing named is left without a text.
template <typename Result, size_t Count>
constexpr bool NumberedInOrder(const Expected<Result> (&Table)[Count], Result End) {
    for (size_t i = 0; i < Count; ++i)
        if (static_cast<size_t>(Table[i].Number) != i + 1) return false;
    return static_cast<size_t>(End) == Count + 1;
}

// A text the list can carry: not empty, no ";" inside.
template <typename Result, size_t Count>
constexpr bool TextsFit(const Expected<Result> (&Table)[Count]) {
    for (const Expected<Result>& E : Table) {
        if (E.Text.Length == 0) return false;
        for (uint16_t i = 0; i < E.Text.Length; ++i)
            if (E.Text[i] == ';') return false;
    }
    return true;
}

// List is the table's texts in its order, each after the first behind a ";".
template <typename Result, size_t Count>
constexpr bool SpellsList(const Expected<Result> (&Table)[Count], Base::Text List) {
    uint16_t At = 0;
    for (size_t i = 0; i < Count; ++i) {
        if (i > 0 && (At >= List.Length || List[At++] != ';')) return false;
        const Base::Text Text = Table[i].Text;
        if (List.Length - At < Text.Length || !Base::SameBytes(List.From(At).Head(Text.Length), Text)) return false;
        At = static_cast<uint16_t>(At + Text.Length);
    }
    return At == List.Length;
}

// The checks on Table; End is the name that follows the last result.
template <const auto& Table, auto End>
struct ResultTable {
    static_assert(NumberedInOrder(Table, End),
                  "a result table numbers its results 1, 2, 3 ... in its own order, one text each");
    static_assert(sizeof Table / sizeof Table[0] <= MaxEntries, "a result table has at most ten texts");
    static_assert(TextsFit(Table), "a result table's texts are not empty and hold no ';'");

    static constexpr bool Lists(Base::Text List) { return SpellsList(Table, List); }
};

}  // namespace Wait
