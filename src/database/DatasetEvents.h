#pragma once

#include "database/Dataset.h"

#include <functional>
#include <utility>

// A dataset event has one handler. A rule that attaches to an event another rule already holds
// runs its own handler first, then the one that was there before.
inline void ChainEvent(std::function<void(Dataset &)> &event, std::function<void(Dataset &)> mine)
{
    std::function<void(Dataset &)> previous = std::move(event);
    event = [mine = std::move(mine), previous = std::move(previous)](Dataset &ds) {
        mine(ds);
        if (previous)
            previous(ds);
    };
}
