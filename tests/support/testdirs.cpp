#include "support/testdirs.h"
