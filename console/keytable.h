// Command tables written as rows.
//
// A table of keys and the handlers that answer them is written once, as rows
// that each hold a key beside its handler (a row type with a `key` field).
// The key array com_handle reads (ended by 0) and the handler arrays indexed
// by the same position are generated from the rows at compile time, so a
// key cannot drift away from its handler. A menu read with parse keeps its
// key string as fixed text; its rows are checked against the string slot by
// slot instead (`rows_match`).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace kvt {

// com_handle's result for the key at position i of its table.
constexpr int table_key(int i) { return 0xFF00 + i; }

// Whether a result of com_handle is a key of its table (else a typed key).
constexpr bool is_table_key(int k) { return (k & 0xFF00) == 0xFF00; }

// The key array of the rows: their keys in row order, then the ending 0.
template <class Row, size_t N>
constexpr std::array<uint16_t, N + 1> keys_of(const Row (&rows)[N]) {
    std::array<uint16_t, N + 1> t{};
    for (size_t i = 0; i < N; ++i) t[i] = rows[i].key;
    return t;
}

// One handler field of the rows, in row order (indexed like keys_of).
template <auto field, class Row, size_t N>
constexpr auto column_of(const Row (&rows)[N]) {
    std::array<std::remove_cvref_t<decltype(rows[0].*field)>, N> t{};
    for (size_t i = 0; i < N; ++i) t[i] = rows[i].*field;
    return t;
}

// Whether the keys of a com_handle table (ended by 0) are `keys`, in order.
template <size_t N>
constexpr bool table_is(const std::array<uint16_t, N>& table, std::string_view keys) {
    if (keys.size() + 1 != N || table[N - 1] != 0) return false;
    for (size_t i = 0; i < keys.size(); ++i)
        if (table[i] != static_cast<unsigned char>(keys[i])) return false;
    return true;
}

// Whether the rows hold exactly the keys of a menu's key string, one row per
// key in its order (`keys` without the string's ending NUL).
template <class Row, size_t N>
constexpr bool rows_match(const Row (&rows)[N], std::string_view keys) {
    if (keys.size() != N) return false;
    for (size_t i = 0; i < N; ++i)
        if (static_cast<unsigned char>(rows[i].key) != static_cast<unsigned char>(keys[i])) return false;
    return true;
}

// Whether the rows hold the keys of a menu's key string (with its ending
// NUL) up to its last key, ESC, which the menu's loop answers itself: ESC
// stands at the position one past the rows.
template <class Row, size_t N, size_t S>
constexpr bool rows_then_esc(const Row (&rows)[N], const char (&keys)[S]) {
    return S == N + 2 && keys[N] == 0x1B && keys[N + 1] == 0 && rows_match(rows, std::string_view(keys, N));
}

// Rows that answer only some keys of a com_handle table of N keys name
// them by the result com_handle gives (table_key(position)).
// Whether every such row names a position of the table, and none twice.
template <size_t N, class Row, size_t M>
constexpr bool positions_ok(const Row (&rows)[M]) {
    for (size_t i = 0; i < M; ++i) {
        if (rows[i].key < table_key(0) || rows[i].key >= table_key(int(N))) return false;
        for (size_t j = 0; j < i; ++j)
            if (rows[j].key == rows[i].key) return false;
    }
    return true;
}

// The handler array of such rows: each row's handler at its position,
// `others` at the positions no row names.
template <size_t N, auto field, class Row, size_t M, class H>
constexpr std::array<H, N> spread(const Row (&rows)[M], H others) {
    std::array<H, N> t{};
    for (H& h : t) h = others;
    for (size_t i = 0; i < M; ++i) t[size_t(rows[i].key - table_key(0))] = rows[i].*field;
    return t;
}

} // namespace kvt
