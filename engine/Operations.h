#pragma once
// A component's operations (what buttons, delayed calls and scripts reach by name) as one
// table of names and member functions, so that each name is written once. Code that
// schedules an operation names its member function; one that is not in the table, or a
// name written twice, does not build. Scene bindings are checked against the operations
// when the scene loads (SceneLoader).
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace engine {

template <class T>
struct Operation {
    using Plain = void (T::*)();
    using WithInt = void (T::*)(int);
    using WithFloat = void (T::*)(float);
    using WithBool = void (T::*)(bool);
    using WithString = void (T::*)(const std::string&);

    std::string_view name;
    std::variant<Plain, WithInt, WithFloat, WithBool, WithString> fn;
};

// A type's table, in the order its operations are looked up:
//   static constexpr auto Operations() {
//       return engine::OperationTable<Garage>({{"Open", &Garage::Open}, {"Pick", &Garage::Pick}});
//   }
template <class T, std::size_t N>
constexpr std::array<Operation<T>, N> OperationTable(Operation<T> (&&entries)[N]) {
    return std::to_array(std::move(entries));
}

template <class T, std::size_t N>
constexpr bool NamesUnique(const std::array<Operation<T>, N>& table) {
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t j = i + 1; j < N; ++j)
            if (table[i].name == table[j].name) return false;
    return true;
}

// The table's name of a member function that takes no argument; evaluated while building,
// so a function missing from the table is a build error.
template <class T, std::size_t N>
consteval std::string_view OperationName(const std::array<Operation<T>, N>& table, void (T::*fn)()) {
    for (const auto& op : table)
        if (const auto* plain = std::get_if<typename Operation<T>::Plain>(&op.fn); plain && *plain == fn)
            return op.name;
    throw "this member function is not in its type's operation table";
}

template <class F>
struct MemberOf;
template <class T>
struct MemberOf<void (T::*)()> {
    using type = T;
};

}  // namespace engine
