#pragma once

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>

// An index outside an IndexedArray's range: a programming error, or a number read from a row that
// holds no such element.
class IndexOutOfRange : public std::out_of_range {
public:
    IndexOutOfRange(int index, int first, int last)
        : std::out_of_range("index " + std::to_string(index) + " is outside " + std::to_string(first) + " to "
                            + std::to_string(last))
    {
    }
};

// A fixed array indexed First..Last, as the club numbers its elements (weekday 1..7, levy 1..6,
// tariff period 1..5, court 1..10). Every index is checked: one outside the range throws `Error`,
// built from the index and the range, never reads a neighbour.
template <typename T, int First, int Last, typename Error = IndexOutOfRange>
class IndexedArray {
public:
    static constexpr int first = First;
    static constexpr int last = Last;
    static constexpr int count = Last - First + 1;

    T &operator[](int i) { return m_items[slot(i)]; }
    const T &operator[](int i) const { return m_items[slot(i)]; }
    // The same checked access, under the name the standard containers give it.
    T &at(int i) { return m_items[slot(i)]; }
    const T &at(int i) const { return m_items[slot(i)]; }
    static constexpr bool contains(int i) { return i >= First && i <= Last; }

    auto begin() { return m_items.begin(); }
    auto end() { return m_items.end(); }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

    bool operator==(const IndexedArray &) const = default;

private:
    static std::size_t slot(int i)
    {
        if (!contains(i))
            throw Error(i, First, Last);
        return std::size_t(i - First);
    }
    std::array<T, count> m_items{};
};
