// Until the editor takes its front end as a record (Tev_Front_End), the
// names it still calls at link time forward to the record. To be deleted
// when that lands.
#pragma once
#include "input/frontend.h"

void mswin_install_front_end(const Front_End *fe); // the record, its hooks and its table layout
