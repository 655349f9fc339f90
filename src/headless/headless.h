// The headless front end: a record with no terminal, for batch runs and
// the editor's tests. The display's hooks stay the no-ops they start as.
#pragma once
#include "input/frontend.h"

extern const Front_End Headless_Front_End;
