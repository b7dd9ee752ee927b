/*
 * Traces label writes and carries out button taps. Handlers run through the engine's Guard; a
 * binding that can't be resolved is logged and skipped, and the rest still run.
 */
#include "engine/Ui.h"

#include <nlohmann/json.hpp>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Trace.h"

namespace engine {

void Text::SetText(std::string value) {
    text_ = std::move(value);
    if (trace::Enabled()) trace::Emit("text", {{"path", gameObject().Path()}, {"value", text_}});
}

void Button::Click() {
    if (!interactable || !isActiveAndEnabled()) return;
    Engine& e = gameObject().engine();
    auto bindings = onClick;  // a handler may change the button
    for (auto& b : bindings) {
        GameObject* target = b.target.get();
        if (!target) {
            LogError("Button '" + gameObject().Path() + "': the target of '" + b.op + "' is missing");
            continue;
        }
        // The first live match wins. A named component is matched by type alone, an unnamed one by
        // having the operation.
        Component* c = nullptr;
        for (auto& comp : target->components())
            if (!c && !comp->destroyed() &&
                (b.component.empty() ? comp->HasOp(b.op) : b.component == comp->TypeName()))
                c = comp.get();
        if (!c) {
            LogError("Button '" + gameObject().Path() + "': no component with '" + b.op + "' on '" + target->Path() + "'");
            continue;
        }
        e.Guard(b.op.c_str(), [&] { c->CallOp(b.op, b.arg); });
    }
    // Copied only now, so a listener added by a binding above joins this tap.
    auto listeners = listeners_;
    for (auto& l : listeners) e.Guard("button listener", l);
}

}  // namespace engine
