// Duplicate removal driver.
#include "../frame/core_services.h"
#include "zanitdi.h"

extern "C" void di_deldup(void) {}
