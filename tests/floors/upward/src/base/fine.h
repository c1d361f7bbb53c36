#pragma once

#include "base/date.h"
