#pragma once

#include "tasks/taskrecord.h"

#include <QString>

namespace quenmoss {

// The names a person reads for a tag and an urgency, the same in every window and on the
// hover card.
QString tagName(TaskTag tag);
// The tag pickers' first entry.
QString noTagName();
QString urgencyName(Urgency urgency);

} // namespace quenmoss
