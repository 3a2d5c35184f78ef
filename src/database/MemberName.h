#pragma once

#include <QString>

class Dataset;

// The member's short name on a member row: the first name's initial, a blank and the surname,
// trimmed; "?" when that is empty or there is no row. The name the terminal, the ledgers, the
// logs and the mails give a member.
QString GetMemberName(const Dataset &members);
