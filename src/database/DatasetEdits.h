#pragma once

// Small helpers around a dataset's open edit, for the places that write one row and must leave
// the dataset browsing whatever happened.

#include "database/Dataset.h"

// True while the dataset holds a row in Edit or Insert state.
inline bool isEditing(const Dataset &ds)
{
    return ds.state() == Dataset::State::Edit || ds.state() == Dataset::State::Insert;
}

// Drops an open edit; a failure while dropping it is ignored, the caller is already handling one.
inline void cancelQuietly(Dataset &ds)
{
    if (!isEditing(ds))
        return;
    try {
        ds.cancel();
    } catch (...) {
    }
}
