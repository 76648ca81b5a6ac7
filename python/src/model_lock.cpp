#include "model_lock.h"

#include "zanitcore_model.h"

namespace zanitdi_python {

std::mutex& ModelMutex() {
    static std::mutex mutex;
    return mutex;
}

ModelSession::ModelSession() : lock_(ModelMutex()) { zmdb_clear(); }

ModelSession::~ModelSession() { zmdb_clear(); }

}  // namespace zanitdi_python
