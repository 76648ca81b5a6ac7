// The C interface that the core exports: the operations of the library's
// door (core_services.h) and the model-building interface
// (zanitcore_model.h). The core is built with hidden visibility; these
// declarations, and nothing else, are marked for export, and the version
// script (cmake/zanitcore.map) makes the export table exactly these.
// Every source of the core includes this before anything that declares
// them.
#ifndef ZANITCORE_CORE_EXPORTS_H
#define ZANITCORE_CORE_EXPORTS_H

#pragma GCC visibility push(default)
#include "core/core_services.h"
#include "zanitcore_model.h"
#pragma GCC visibility pop

#endif
