#pragma once

#include "base/date.h"
#include "notch/notchstage.h"
