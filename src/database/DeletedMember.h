#pragma once

#include <QVariant>

class Dataset;

// A member counts as deleted while "DelDate" lies after 1900-01-01 (day 2 of the day count);
// an empty date counts as not deleted. Every "is this member deleted" test asks here.
bool DeletedMember(const QVariant &delDate);
// The same test on the current row of a CLUBLIST dataset.
bool DeletedMember(const Dataset &members);
