// What the jsPsych plugin asks of the core besides the form: the record's fields as a
// trial's data describes them, and the selection's order from a trial's presses.
#include "press_log.h"
#include "result_record.h"

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <string>
#include <vector>

using emscripten::val;

namespace {

// The record's fields in record order: { key, number }, number where the value is a
// whole number.
val RecordKeys()
{
    val keys = val::array();
    for (const RecordField& field : kRecordFields) {
        val described = val::object();
        described.set("key", std::string(field.key));
        described.set("number", field.kind == ValueKind::Number);
        keys.call<void>("push", described);
    }
    return keys;
}

// The pictures selected after presses ([{ picture, selected }] in order), in the order
// they were last selected.
val SelectionOrder(val presses)
{
    std::vector<PressRow> rows;
    const auto count = presses["length"].as<unsigned>();
    for (unsigned i = 0; i < count; ++i)
        rows.push_back({ 0, presses[i]["picture"].as<int>(), presses[i]["selected"].as<bool>() });
    val order = val::array();
    for (const int picture : FinalSelection(rows))
        order.call<void>("push", picture);
    return order;
}

} // namespace

EMSCRIPTEN_BINDINGS(tangram_plugin)
{
    emscripten::function("RecordKeys", &RecordKeys);
    emscripten::function("SelectionOrder", &SelectionOrder);
}
