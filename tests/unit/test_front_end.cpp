// Every editor test runs with a front end handed to the editor as a program
// would: the console's for the console's tests, else the headless one.
#ifdef TEV_TEST_DOS_FRONT_END
#include "dos/dosinit.h"
static const Front_End *const Test_Front_End = &Dos_Front_End;
#else
#include "headless/headless.h"
static const Front_End *const Test_Front_End = &Headless_Front_End;
#endif

static const bool Installed = (Tev_Front_End = Test_Front_End, true);
