#pragma once

#include "base/date.h"
#include "date.h"
