#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

// Whether the program must wire a hook. An optional hook is one the program may leave empty (a
// test's hook, one with a default of the part's own, one the start calls before the windows are
// wired); a required one is always wired by the running program, and its tests check that it is
// (tests/ui/ProgramWiringTest.cpp).
enum class HookUse : bool { Required, Optional };

template <typename Signature>
class Hook;

// Where a required hook called while empty is told, once per hook: a part of the program was
// left unwired, which the program's own wiring never does. The program tells it as a warning
// (warnUnwiredHook); by default nothing is told, for the setup program and the tests, whose
// stations run parts without all of their hooks.
using UnwiredHookReport = void (*)(const char *hookName);
void setUnwiredHookReport(UnwiredHookReport report);
void warnUnwiredHook(const char *hookName);

namespace hook_detail {
void reportUnwired(const char *name, std::atomic<bool> &reported);
}  // namespace hook_detail

// One of the calls a part makes into the parts above it (the members of its Hooks struct): a
// function set by whoever wires the program, with the name it is declared under and whether the
// program may leave it empty. Called while empty it does nothing and gives back an empty result;
// a required hook is reported first (setUnwiredHookReport), so in the program a part left
// unwired is never silent. Assigning one hook to another takes its function only: name and use
// stay those of the declaration.
template <typename R, typename... Args>
class Hook<R(Args...)> {
public:
    using Function = std::function<R(Args...)>;

    constexpr explicit Hook(const char *name, HookUse use = HookUse::Required) noexcept : m_name(name), m_use(use) {}
    // Not copied: a std::function made from a hook would hold a copy that no later wiring reaches
    // (and would always test as set). Code that takes a std::function takes hook.function().
    Hook(const Hook &) = delete;
    Hook &operator=(const Hook &other)
    {
        m_function = other.m_function;
        return *this;
    }
    Hook &operator=(std::nullptr_t) noexcept
    {
        m_function = nullptr;
        return *this;
    }
    template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, Hook> && std::is_assignable_v<Function &, F &&>) Hook &
    operator=(F &&function)
    {
        m_function = std::forward<F>(function);
        return *this;
    }

    R operator()(Args... args) const
    {
        if (m_function)
            return m_function(std::forward<Args>(args)...);
        if (m_use == HookUse::Required)
            hook_detail::reportUnwired(m_name, m_reported);
        if constexpr (!std::is_void_v<R>)
            return R{};
    }

    // Whether a function is set; nothing is said either way.
    explicit operator bool() const noexcept { return bool(m_function); }
    friend bool operator==(const Hook &hook, std::nullptr_t) noexcept { return !hook; }
    // For a caller whose fallback is its own (not an empty result): whether the hook is set; a
    // required hook that is not is reported as a call would report it.
    bool wired() const
    {
        if (!m_function && m_use == HookUse::Required)
            hook_detail::reportUnwired(m_name, m_reported);
        return bool(m_function);
    }
    const Function &function() const noexcept { return m_function; }

    const char *name() const noexcept { return m_name; }
    bool optional() const noexcept { return m_use == HookUse::Optional; }

private:
    Function m_function;
    const char *m_name;
    HookUse m_use;
    mutable std::atomic<bool> m_reported{false};
};

// A part a Hooks struct points at without owning it (a progress window, a busy panel, a
// selection): a pointer with the hook's name and use; null shows or asks nothing.
template <typename T>
class Hook<T *> {
public:
    constexpr explicit Hook(const char *name, HookUse use = HookUse::Required) noexcept : m_name(name), m_use(use) {}
    Hook(const Hook &other) noexcept = default;
    Hook &operator=(const Hook &other) noexcept
    {
        m_pointer = other.m_pointer;
        return *this;
    }
    Hook &operator=(T *pointer) noexcept
    {
        m_pointer = pointer;
        return *this;
    }

    operator T *() const noexcept { return m_pointer; }
    T *operator->() const noexcept { return m_pointer; }
    T &operator*() const noexcept { return *m_pointer; }

    const char *name() const noexcept { return m_name; }
    bool optional() const noexcept { return m_use == HookUse::Optional; }

private:
    T *m_pointer = nullptr;
    const char *m_name;
    HookUse m_use;
};

template <typename T>
inline constexpr bool isHook = false;
template <typename S>
inline constexpr bool isHook<Hook<S>> = true;

// The hooks of a Hooks struct, every member in turn, for the check that the program wires them:
//     auto all() { return listHooks(*this, SetupClick, Button2Click, ...); }
// A member added to the struct but not to its list fails to compile.
template <typename Hooks, typename... H>
std::tuple<H &...> listHooks(Hooks &, H &...hooks)
{
    static_assert((isHook<H> && ...), "every member of a Hooks struct is a Hook");
    static_assert((sizeof(H) + ... + std::size_t(0)) == sizeof(Hooks), "a Hooks struct lists every one of its members");
    return std::tie(hooks...);
}
