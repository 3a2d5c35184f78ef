#pragma once

// The colours of court-usage rows moved down to the courts (both the data browser and the member
// form use them); this name stays only until the member form includes courts/UsageColours.h.
#include "courts/UsageColours.h"
