#pragma once

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

// What a wiring object set, so its destructor can take it back: every hook, function member and
// pointer it sets is emptied again, and every binding made by a call is undone, the last first.
// The parts wired to outlive the wiring: nothing they still run may then reach what it made.
class Wiring {
public:
    Wiring() = default;
    ~Wiring() { unwire(); }
    Wiring(const Wiring &) = delete;
    Wiring &operator=(const Wiring &) = delete;

    // Sets a hook, a function member or a pointer; it is emptied again when the wiring goes.
    template <typename Target, typename Value>
    void set(Target &target, Value &&value)
    {
        target = std::forward<Value>(value);
        m_undo.push_back([&target] { target = nullptr; });
    }
    // Runs `undo` when the wiring goes (a binding made by a call: a view, a key target).
    void onUnwire(std::function<void()> undo) { m_undo.push_back(std::move(undo)); }

    // Undoes everything, the last first; the destructor does it too.
    void unwire()
    {
        while (!m_undo.empty()) {
            const std::function<void()> undo = std::move(m_undo.back());
            m_undo.pop_back();
            undo();
        }
    }

private:
    std::vector<std::function<void()>> m_undo;
};

// Sets a hook through `wiring` when one is given (the program's, which takes it back), else for
// good (a test that wires one part): for the helpers that join a part either way.
template <typename Target, typename Value>
void wire(Wiring *wiring, Target &target, Value &&value)
{
    if (wiring)
        wiring->set(target, std::forward<Value>(value));
    else
        target = std::forward<Value>(value);
}
