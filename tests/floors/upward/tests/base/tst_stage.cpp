#include "support/tempdir.h"
#include "support/fakestage.h"
