#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstddef>
#include <exception>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

// The windows connect their slots through connectGuarded instead of QObject::connect: the slot
// runs inside a guard, and whatever it throws is handed to the station's exception handler (the
// logbook's "EXCEPTION - " lines) with the class name of the object that sent the signal, instead
// of unwinding through the event loop, which Qt does not allow. One handler serves the program:
// the station installs it when its main window is made; the application's own event dispatch
// hands it what an event handler throws.

namespace SlotExceptions {

using Handler = std::function<void(std::exception_ptr error, const QString &senderClass)>;

// Installs the handler and returns the one it replaces.
Handler setHandler(Handler handler);
// Hands an exception to the handler, with the class of `sender` (null: "Application"). Without a
// handler the exception is written to the program's error output. Never throws.
void handle(std::exception_ptr error, const QObject *sender);

namespace detail {

// Whether `F` can be called with the first N of the types in `Tuple`.
template <typename F, typename Tuple, typename Sequence>
struct CallableWithLeading;
template <typename F, typename Tuple, std::size_t... I>
struct CallableWithLeading<F, Tuple, std::index_sequence<I...>>
    : std::is_invocable<F &, std::tuple_element_t<I, Tuple>...> {
};

// Calls `f` with as many of the signal's arguments, from the first, as it takes (a slot may take
// fewer arguments than its signal gives, as with QObject::connect).
template <std::size_t N, typename F, typename Tuple>
void callWithLeading(F &f, Tuple &arguments)
{
    if constexpr (CallableWithLeading<F, Tuple, std::make_index_sequence<N>>::value) {
        [&]<std::size_t... I>(std::index_sequence<I...>)
        {
            std::invoke(f, std::get<I>(arguments)...);
        }
        (std::make_index_sequence<N>());
    } else {
        static_assert(N > 0, "the slot cannot take the signal's arguments");
        if constexpr (N > 0)
            callWithLeading<N - 1>(f, arguments);
    }
}

// A member function bound to its object, callable as a plain function.
template <typename Receiver, typename Method>
struct BoundMethod {
    Receiver *receiver;
    Method method;
    template <typename... Args>
    auto operator()(Args &&...args) const -> decltype(std::invoke(method, receiver, std::forward<Args>(args)...))
    {
        return std::invoke(method, receiver, std::forward<Args>(args)...);
    }
};

template <typename Slot>
auto guarded(const QObject *sender, Slot slot)
{
    return [sender, slot](auto &&...arguments) mutable -> void {
        try {
            auto given = std::forward_as_tuple(arguments...);
            callWithLeading<sizeof...(arguments)>(slot, given);
        } catch (...) {
            handle(std::current_exception(), sender);
        }
    };
}

}  // namespace detail

}  // namespace SlotExceptions

// QObject::connect(sender, signal, context, slot, type) with the slot guarded. `slot` is a member
// function of `context` or any callable; the connection belongs to `context` as with
// QObject::connect, so it ends with either object.
template <typename Sender, typename Signal, typename Context, typename Slot>
requires std::is_base_of_v<QObject, Context> QMetaObject::Connection
connectGuarded(const Sender *sender, Signal signal, Context *context, Slot slot,
               Qt::ConnectionType type = Qt::AutoConnection)
{
    if constexpr (std::is_member_function_pointer_v<Slot>)
        return QObject::connect(
            sender, signal, context,
            SlotExceptions::detail::guarded(sender, SlotExceptions::detail::BoundMethod<Context, Slot>{context, slot}),
            type);
    else
        return QObject::connect(sender, signal, context, SlotExceptions::detail::guarded(sender, std::move(slot)),
                                type);
}

// The same with the context held by a QPointer.
template <typename Sender, typename Signal, typename Context, typename Slot>
QMetaObject::Connection connectGuarded(const Sender *sender, Signal signal, const QPointer<Context> &context, Slot slot,
                                       Qt::ConnectionType type = Qt::AutoConnection)
{
    return connectGuarded(sender, signal, context.data(), std::move(slot), type);
}

// QObject::connect(sender, signal, slot) with the slot guarded: the connection belongs to the
// sender.
template <typename Sender, typename Signal, typename Slot>
QMetaObject::Connection connectGuarded(const Sender *sender, Signal signal, Slot slot)
{
    return connectGuarded(sender, signal, const_cast<Sender *>(sender), std::move(slot));
}
