/*
 * Shows one short message at a time with an optional undo action, and hides it after
 * SHOWN_SECONDS; each way of closing the bar drops the stored action.
 */
#include "views/FeedbackBar.h"

#include <utility>

namespace TavoLark {

void FeedbackBar::Configure(Engine::ComponentSettings& settings) {
    Panel = settings.RequiredObject("Panel");
    _text = settings.RequiredComponentOn<Engine::Label>("Text");
    UndoButton = settings.Object("UndoButton");
}

void FeedbackBar::DeclareOperations(Engine::OperationTable& table) {
    table.Add("Undo", &FeedbackBar::Undo);
    table.Add("Hide", &FeedbackBar::Hide);
}

void FeedbackBar::Start() { Hide(); }

void FeedbackBar::Show(const std::string& text, std::function<void()> undo) {
    StopAllRoutines();
    _text->Text = text;
    _undo = std::move(undo);
    if (UndoButton) UndoButton->SetActive(static_cast<bool>(_undo));
    Panel->SetActive(true);
    StartRoutine(HideLater());
}

void FeedbackBar::Undo() {
    // The action is taken out before Hide clears _undo and runs last, so a message it shows
    // through this bar, as GridController::UndoDelete does, stays up.
    std::function<void()> undo = std::move(_undo);
    Hide();
    if (undo) undo();
}

void FeedbackBar::Hide() {
    StopAllRoutines();
    _undo = nullptr;
    Panel->SetActive(false);
}

bool FeedbackBar::Shown() const { return Panel->ActiveSelf(); }

const std::string& FeedbackBar::Text() const { return _text->Text; }

std::string FeedbackBar::State() const { return Shown() ? "showing \"" + Text() + "\"" : ""; }

Engine::Routine FeedbackBar::HideLater() {
    co_await Engine::WaitSeconds(SHOWN_SECONDS);
    // Hide is not called here, since its StopAllRoutines would act on this very routine.
    _undo = nullptr;
    Panel->SetActive(false);
}

} // namespace TavoLark
