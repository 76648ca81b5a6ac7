// UiResourceManager: decides which resource module is current while a
// CZanString loads a string resource.
#ifndef ZANITDI_UI_RESOURCE_MANAGER_H
#define ZANITDI_UI_RESOURCE_MANAGER_H

#include "zanitdi.h"

class UiResourceManager {
public:
    UiResourceManager() = default;
    virtual ~UiResourceManager() = default;
    UiResourceManager(const UiResourceManager&) = delete;
    UiResourceManager& operator=(const UiResourceManager&) = delete;

    ZanResourceModule GetHandle() const { return handle_; }
    void SetHandle(ZanResourceModule handle) { handle_ = handle; }

    // Records the current resource module the first time it is called
    // (the record is never replaced), then makes this manager's module
    // current when it has one.
    void SwitchToOwnModule();
    // Makes the recorded module current again, when one was recorded.
    void RestoreRecordedModule();
    // Loads string resource id from this manager's own module.
    bool LoadString(unsigned int id, CStringT<wchar_t>& out) const;

private:
    ZanResourceModule handle_ = nullptr;
};

// The library's one manager, and its record of the resource module that was
// current before the first switch (null until then).
UiResourceManager& TheResourceManager();
ZanResourceModule RecordedResourceModule();

#endif
