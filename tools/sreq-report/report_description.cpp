/* Names beside ids and the description of a run. */
#include "report_description.h"

#include <cstdio>

#include "command_line.h"
#include "number_format.h"

namespace sreq {

// Answers from the entry found last for that kind of id, else searches the map. The reference
// points into `names_` or to the shared empty string, so do not keep it past the lookup's life or
// an assignment to it. The call is const but writes `last_`, so threads that share one lookup need
// a lock.
const std::string& NameLookup::Name(NamedId kind, int32_t id) const {
    static const std::string none;
    const std::map<int32_t, std::string>* names = &names_.items;
    switch (kind) {
        case NamedId::Item: names = &names_.items; break;
        case NamedId::Scope: names = &names_.scopes; break;
        case NamedId::Characteristic: names = &names_.characteristics; break;
        case NamedId::RequirementSet: names = &names_.requirementSets; break;
    }
    // The enum value is the index, so the array needs as many entries as NamedId has values.
    LastFound& last = last_[static_cast<size_t>(kind)];
    // The null test tells an unused entry from a real one: a fresh entry has id 0, which would
    // otherwise match a request for id 0.
    if (last.name != nullptr && last.id == id) return *last.name;
    const auto found = names->find(id);
    last.id = id;
    // An id without a name is remembered too, by the address of `none`, so repeated requests for
    // it skip the search as well.
    last.name = found == names->end() ? &none : &found->second;
    return *last.name;
}

std::string NameLookup::IdWithName(NamedId kind, int32_t id) const {
    std::string text;
    AppendIdWithName(text, kind, id);
    return text;
}

// Appends in place, so that a caller writing many rows can reuse one buffer.
void NameLookup::AppendIdWithName(std::string& out, NamedId kind, int32_t id) const {
    AppendInteger(out, id);
    const std::string& name = Name(kind, id);
    if (name.empty()) return;
    out += ' ';
    out += name;
}

namespace {

// The meaning goes into the text only: 5 with "only this tag" gives the text "5 (only this tag)"
// and the JSON number 5.
RunSetting Number(const char* key, int64_t value, const std::string& meaning = "") {
    return {key, std::to_string(value) + (meaning.empty() ? "" : " (" + meaning + ")"), std::to_string(value)};
}

// JSON has no hexadecimal numbers, so its value is the decimal one, while the text shows the bits
// in hex.
RunSetting Bits(const char* key, uint32_t bits, const std::string& meaning) {
    return {key, Hex(bits) + " (" + meaning + ")", std::to_string(bits)};
}

/* An id list; `whenEmpty` says what an empty list means. */
RunSetting Ids(const char* key, const std::vector<int32_t>& ids, const char* whenEmpty) {
    // An empty list becomes a JSON string and not an empty array, because empty can mean "all" or
    // "none". A reader of the JSON must expect either type.
    if (ids.empty()) return {key, whenEmpty, JsonString(whenEmpty)};
    std::string text;  // the JSON array holds the same text in brackets
    for (int32_t id : ids) text += (text.empty() ? "" : ", ") + std::to_string(id);
    return {key, text, "[" + text + "]"};
}

// Any mode other than the two tested reads as the selection's list.
std::string ListMode(int32_t mode, const char* records) {
    if (mode == TOVSREQ_LIST_FROM_STORE) return std::string("the store's ") + records + " of the group";
    if (mode == TOVSREQ_LIST_NONE) return "no list";
    return "the selection's list";
}

/* A filter word whose bits pick among values, as the module reads it: 0 or
 * every bit takes all. */
std::string Picks(uint32_t bits, uint32_t every, const std::vector<std::pair<uint32_t, const char*>>& names) {
    // The full set is tested before the names, so both flag bits together read "all" and not "flag
    // 0, flag set". Bits outside `every` do not disturb that test; if only such bits are set, no
    // name matches and the result is "none".
    if (bits == 0 || (bits & every) == every) return "all";
    std::string text;
    for (const auto& name : names)
        if (bits & name.first) text += (text.empty() ? "" : ", ") + std::string(name.second);
    return text.empty() ? "none" : text;
}

}  // namespace

// Turns the settings into text once, so that the formats agree on the wording. A `maxItems` of 0
// or less reads "every item" in both text and JSON. A tag of 0 or less keeps its number and adds
// "any tag".
RunDescription DescribeRun(const std::string& store, const ReportSettings& settings) {
    RunDescription run;
    run.store = store;
    const refhost::SelectionRequest& selection = settings.selection;
    run.settings = {
        settings.maxItems > 0 ? Number("max_items", settings.maxItems)
                              : RunSetting{"max_items", "every item", JsonString("every item")},
        Ids("items", selection.items, "all"),
        Ids("scopes", selection.scopes, "none"),
        Ids("characteristics", selection.characteristics, "none"),
        Number("scope_group", selection.scopeGroup),
        Number("characteristic_group", selection.characteristicGroup),
        Number("scope_list_mode", settings.scopeListMode, ListMode(settings.scopeListMode, "scopes")),
        Number("characteristic_list_mode", settings.characteristicListMode,
               ListMode(settings.characteristicListMode, "characteristics")),
        Number("required_tag", settings.requiredTag, settings.requiredTag > 0 ? "only this tag" : "any tag"),
        Bits("flag_filter", settings.flagFilter, Picks(settings.flagFilter, TOVSREQ_FLAG_ZERO | TOVSREQ_FLAG_NONZERO,
                   {{TOVSREQ_FLAG_ZERO, "flag 0"}, {TOVSREQ_FLAG_NONZERO, "flag set"}})),
        Bits("state_filter", settings.stateFilter,
             Picks(settings.stateFilter, TOVSREQ_STATE_0 | TOVSREQ_STATE_1 | TOVSREQ_STATE_2,
                   {{TOVSREQ_STATE_0, "state 0"}, {TOVSREQ_STATE_1, "state 1"}, {TOVSREQ_STATE_2, "state 2"}})),
        Bits("kind_filter", settings.kindFilter, settings.kindFilter & TOVSREQ_KIND_4_ONLY ? "only kind 4" : "all"),
    };
    return run;
}

std::string KeyLabel(std::string key) {
    for (char& c : key)
        if (c == '_') c = ' ';
    return key;
}

std::string OneLine(std::string text) {
    // Must run before ControlsEscaped, which would turn a line break into a visible "\n". A
    // carriage return and line feed together become two blanks; a tab is left for the escaping.
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return ControlsEscaped(text);
}

namespace {

/* `code` as "\x1b" (a byte) or "\u009b" (a code point). */
void AppendEscape(std::string& out, const char* form, unsigned code) {
    char escape[8];
    std::snprintf(escape, sizeof escape, form, code);
    out += escape;
}

// Both bytes are needed: 0xc2 also starts printable characters, such as 0xc2 0xa0, the no-break
// space. At the end of the text `next` is 0, so a lone 0xc2 is no match and nothing is read past
// the end.
bool IsC1InUtf8(const std::string& text, size_t i) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    return lead == 0xc2 && next >= 0x80 && next <= 0x9f;  // U+0080..U+009F
}

}  // namespace

std::string ControlsEscaped(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because a plain char may be negative from 0x80 on and would then pass the test
        // for c < 0x20. For a C1 control the second byte equals the code point, as in 0xc2 0x9b
        // for U+009B, and the ++i in that branch steps over it.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') shown += "\\n";
        else if (c == '\r') shown += "\\r";
        else if (c == '\t') shown += "\\t";
        else if (c < 0x20 || c == 0x7f) AppendEscape(shown, "\\x%02x", c);
        else if (IsC1InUtf8(text, i)) AppendEscape(shown, "\\u%04x", static_cast<unsigned char>(text[++i]));
        else shown += static_cast<char>(c);
    }
    return shown;
}

namespace {

/* `names` with `change` applied to every name. */
template <class Change>
refhost::StoreNames EachNameChanged(refhost::StoreNames names, Change change) {
    // The four maps are changed in the function's own copy. Only the names change and the ids stay
    // as keys, so lookups by id work as before. A new map in StoreNames must be added to this
    // list.
    for (auto* kind : {&names.items, &names.scopes, &names.characteristics, &names.requirementSets})
        for (auto& entry : *kind) change(entry.second);
    return names;
}

}  // namespace

refhost::StoreNames NamesForPeople(refhost::StoreNames names) {
    return EachNameChanged(std::move(names), [](std::string& name) { name = ControlsEscaped(name); });
}

refhost::StoreNames NamesForSpreadsheets(refhost::StoreNames names) {
    // Only the first character decides: "-5 mm" becomes "'-5 mm", while "A=1" stays as it is. The
    // test for an empty name must come first, as name[0] is no character of the name then.
    return EachNameChanged(std::move(names), [](std::string& name) {
        if (!name.empty() && std::string("=+-@\t\r").find(name[0]) != std::string::npos) name.insert(0, 1, '\'');
    });
}

std::string JsonString(const std::string& text) {
    std::string quoted = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            quoted += escape;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "\"";
}

}  // namespace sreq
