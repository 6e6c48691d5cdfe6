#pragma once

#include <functional>
#include <string>

#include "engine/Component.h"
#include "engine/Routine.h"
#include "engine/Widgets.h"

namespace TavoLark {

// A short-lived bar that tells what an action did, or why it could not run (layout type
// "FeedbackBar", on an object that stays active). Settings: "Panel" (the bar, hidden until
// shown) and "Text" (its label), required; "UndoButton" (a button inside the bar bound to the
// operation "Undo"), optional. Show puts the text up for SHOWN_SECONDS of engine time, replacing
// what the bar showed; with an undo action the Undo button shows too, and a tap on it runs the
// action once and hides the bar. `show` prints the text shown (nothing while hidden) as the component's state.
class FeedbackBar : public Engine::Component {
public:
    static constexpr double SHOWN_SECONDS = 5;

    void Show(const std::string& text, std::function<void()> undo = {});
    // Runs the undo action of the text shown, if any, and hides the bar.
    void Undo();
    void Hide();

    bool Shown() const;
    const std::string& Text() const;
    std::string State() const override;

protected:
    void Configure(Engine::ComponentSettings& settings) override;
    void DeclareOperations(Engine::OperationTable& table) override;
    void Start() override;

private:
    Engine::Routine HideLater();

    Engine::Ref<Engine::ScreenObject> Panel;
    Engine::Ref<Engine::Label> _text;
    Engine::Ref<Engine::ScreenObject> UndoButton;
    std::function<void()> _undo;
};

} // namespace TavoLark
