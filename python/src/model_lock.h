// The core stand-in's model database is one per process and not
// thread-safe: every use of it from the module holds this lock.
#ifndef ZANITDI_PYTHON_MODEL_LOCK_H
#define ZANITDI_PYTHON_MODEL_LOCK_H

#include <mutex>

namespace zanitdi_python {

std::mutex& ModelMutex();

// Holds the lock and leaves the model empty on every way out, so that no
// call sees what another left and no model outlives its call.
class ModelSession {
public:
    ModelSession();
    ~ModelSession();
    ModelSession(const ModelSession&) = delete;
    ModelSession& operator=(const ModelSession&) = delete;

private:
    std::lock_guard<std::mutex> lock_;
};

}  // namespace zanitdi_python

#endif
