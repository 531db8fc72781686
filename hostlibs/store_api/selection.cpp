/* The selection object: items, scope and characteristic lists and group
 * values that a report runs on, and the accessor the module reads them by. */
#include <set>

#include "host_faults.h"
#include "record_store.h"
#include "selection.h"

namespace {

struct SelectionObject {
    refhost::SelectionRequest spec;
};

// Holds the handles created and not yet destroyed. The set is allocated once and never freed, so
// it stays usable while other static objects are torn down at exit.
std::set<const void*>& LiveSelections() {
    static std::set<const void*>* live = new std::set<const void*>();
    return *live;
}

}  // namespace

namespace store_api {

const refhost::SelectionRequest* SelectionFromHandle(void* selection) {
    // The address is looked up before it is cast or read, so a destroyed handle gives null. The
    // pointer returned is good until DestroySelection.
    if (selection == nullptr || LiveSelections().count(selection) == 0) return nullptr;
    return &static_cast<SelectionObject*>(selection)->spec;
}

}  // namespace store_api

namespace refhost {

void* CreateSelection(const SelectionRequest& spec) {
    // The object keeps its own copy of the request, so the caller's may change or go afterwards.
    SelectionObject* selection = new SelectionObject{spec};
    LiveSelections().insert(selection);
    return selection;
}

void DestroySelection(void* selection) {
    // Erasing first makes a second call, or one with null, do nothing.
    if (LiveSelections().erase(selection) == 0) return;
    delete static_cast<SelectionObject*>(selection);
}

}  // namespace refhost

namespace {

intptr_t SelectionValue(void* selection, int32_t dimension, int32_t what) {
    const refhost::SelectionRequest* spec = store_api::SelectionFromHandle(selection);
    if (spec == nullptr) return 0;
    if (dimension != SELECTION_SCOPES && dimension != SELECTION_CHARACTERISTICS) return 0;
    const bool scopes = dimension == SELECTION_SCOPES;
    const std::vector<int32_t>& ids = scopes ? spec->scopes : spec->characteristics;
    switch (what) {
        case SELECTION_COUNT: return static_cast<intptr_t>(ids.size());
        // The ids are lent, not copied, and go with the selection. For scopes 3 and 8 the count is
        // 2 and this is the address of the 3; an empty list gives 0.
        case SELECTION_IDS: return reinterpret_cast<intptr_t>(ids.empty() ? nullptr : ids.data());
        case SELECTION_GROUP: return scopes ? spec->scopeGroup : spec->characteristicGroup;
        default: return 0;
    }
}

}  // namespace

extern "C" intptr_t HOSTAPI GetSelectionValue(void* selection, int32_t, int32_t, int32_t dimension, int32_t what) {
    return host_faults::Guarded("GetSelectionValue", static_cast<intptr_t>(0),
                                [&] { return SelectionValue(selection, dimension, what); });
}
