// Calls by name: a table with one row per operation a component lets others reach by name
// (the host's commands, Scene::sendMessage, delayed calls). A row is the exact name and a
// plain function that runs the operation on its target with the call's text argument; an
// operation that takes no argument ignores it. One table, read top to bottom, is the whole
// list a component answers, so adding an operation is adding a row.
//
//   using Calls = NamedCalls<Player>;
//   static constexpr std::array kCalls{
//       Calls::call<&Player::stop>("stop"),                  // member, no argument
//       Calls::call<&Player::play>("play"),                  // member taking the text
//       Calls::Row{"seek", [](Player& p, const std::string& a) { p.seekTo(a, 0); }},
//   };
//   static_assert(namesAreUnique(kCalls));
//   bool Player::receive(std::string_view m, const std::optional<std::string>& a) {
//       return runNamed(kCalls, *this, m, a);
//   }
//
// An absent argument reads as the empty text. Lookup is a linear scan of a few dozen rows,
// once per call. Thread safety: none of its own; the operations run on the caller's thread.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace velmo {

// Runs `operation` (a member function of Target or a function without a target) with
// `argument` when it takes one, without it when it takes none; its result is dropped.
template <auto operation, class Target>
void callOperation(Target& target, const std::string& argument) {
    using Operation = decltype(operation);
    if constexpr (std::is_member_function_pointer_v<Operation>) {
        if constexpr (std::is_invocable_v<Operation, Target&, const std::string&>) {
            (void)(target.*operation)(argument);
        } else {
            (void)(target.*operation)();
        }
    } else if constexpr (std::is_invocable_v<Operation, const std::string&>) {
        (void)operation(argument);
    } else {
        (void)operation();
    }
}

template <class Target>
struct NamedCalls {
    using Action = void (*)(Target& target, const std::string& argument);
    struct Row {
        std::string_view name;
        Action action;
    };

    template <auto operation>
    static constexpr Row call(std::string_view name) {
        return Row{name, [](Target& target, const std::string& argument) {
                       callOperation<operation>(target, argument);
                   }};
    }
};

// The row named `name` in any table of rows with a `name` field, or null.
template <class Row, std::size_t N>
constexpr const Row* findNamed(const std::array<Row, N>& rows, std::string_view name) {
    for (const Row& row : rows) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

// True when no two rows share a name (a second row of a name could never run).
template <class Row, std::size_t N>
constexpr bool namesAreUnique(const std::array<Row, N>& rows) {
    for (std::size_t i = 0; i < N; ++i) {
        for (std::size_t j = i + 1; j < N; ++j) {
            if (rows[i].name == rows[j].name) return false;
        }
    }
    return true;
}

// Runs the row named `method` on target; false when the table has no such row.
template <class Target, std::size_t N>
bool runNamed(const std::array<typename NamedCalls<Target>::Row, N>& rows, Target& target,
              std::string_view method, const std::optional<std::string>& argument) {
    const auto* row = findNamed(rows, method);
    if (row == nullptr) return false;
    row->action(target, argument.value_or(std::string()));
    return true;
}

}  // namespace velmo
