#pragma once

#include "base/date.h"
#include "notch/windowcoordinator.h"
#include "tasks/taskrecord.h"
#include <app/appenvironment.h>
#include "../platform/usersettings.h"
