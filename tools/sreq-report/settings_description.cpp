/* The settings of a report run in words. */
#include "settings_description.h"

#include <cstdio>

namespace sreq {

namespace {

// Joins the ids with commas in the order given: 10 and 12 give "10,12". The text is empty only
// before the first id, which keeps a leading comma out. An empty list gives an empty string, so
// both callers test for that first and use words instead.
std::string IdList(const std::vector<int32_t>& ids) {
    std::string text;
    for (int32_t id : ids) text += (text.empty() ? "" : ",") + std::to_string(id);
    return text;
}

std::string Bits(uint32_t bits) {
    if (bits == 0) return "none";
    // The longest result, "0xffffffff" with its terminator, takes 11 characters.
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", bits);
    return text;
}

/* A scope or characteristic list: where it comes from under its list mode. */
std::string GroupList(int32_t mode, const std::vector<int32_t>& ids, int32_t group) {
    // The mode decides first: ids left in the selection are ignored under these two modes.
    if (mode == LIST_MODE_NONE) return "every one (no list)";
    if (mode == LIST_MODE_STORE_GROUP) return "the store's group " + std::to_string(group);
    // An empty list here is reported as empty, whereas an empty item list below reads as "every
    // item".
    return ids.empty() ? "the selection's list (empty)" : IdList(ids);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> DescribeSettings(const ReportSettings& settings) {
    const refhost::SelectionSpec& selection = settings.selection;
    return {
        {"items", selection.items.empty() ? "every item" : IdList(selection.items)},
        {"scopes", GroupList(settings.scopeListMode, selection.scopes, selection.scopeGroup)},
        {"characteristics",
         GroupList(settings.characteristicListMode, selection.characteristics, selection.characteristicGroup)},
        {"most items", std::to_string(settings.maxItems)},
        {"required tag", settings.requiredTag > 0 ? std::to_string(settings.requiredTag) : "none"},
        {"flag filter", Bits(settings.flagFilter)},
        {"state filter", Bits(settings.stateFilter)},
        {"kind filter", Bits(settings.kindFilter)},
    };
}

}  // namespace sreq
