// The front end the program's entry chose: the only way the editor reaches
// a terminal, a shell or a front end's own tables and keys.
#include "input/frontend.h"

const Front_End *Tev_Front_End;
