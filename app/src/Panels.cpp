/*
 * Small screen components that act through named operations or once per frame. Showing, hiding and
 * quitting are single calls passed on to the engine. State that lasts over frames is found in two
 * places: the quit request remembers whether the current Back press belongs to it, and the loading
 * circle advances its angle by elapsed time.
 */
#include "app/Panels.h"

#include <cmath>
#include <stdexcept>

#include "engine/FrameLoop.h"
#include "engine/Input.h"

namespace TavoLark {

void MenuController::DeclareOperations(Engine::OperationTable& table) {
    table.Add("ShowPanel", &MenuController::ShowPanel);
    table.Add("HidePanel", &MenuController::HidePanel);
}

void MenuController::Start() { _animator = GetComponent<Engine::Animator>(); }

// Start may find no animator without complaint; the error appears on the first attempt to show or
// hide the panel.
Engine::Animator& MenuController::TheAnimator() const {
    if (!_animator) throw std::logic_error("MenuController of \"" + Object().Name() + "\" has no Animator");
    return *_animator;
}

void MenuController::ShowPanel() { TheAnimator().SetTrigger("MoveIn"); }

void MenuController::HidePanel() { TheAnimator().SetTrigger("MoveOut"); }

void PanelController::DeclareOperations(Engine::OperationTable& table) {
    table.Add("ClosePanel", &PanelController::ClosePanel);
}

void PanelController::ClosePanel(Engine::ScreenObject& panel) { panel.SetActive(false); }

void QuitConfirmationRequester::Configure(Engine::ComponentSettings& settings) {
    RequestPanel = settings.RequiredObject("RequestPanel");
}

void QuitConfirmationRequester::DeclareOperations(Engine::OperationTable& table) {
    table.Add("RequestQuitAuth", &QuitConfirmationRequester::RequestQuitAuth);
    table.Add("ConfirmQuit", &QuitConfirmationRequester::ConfirmQuit);
    table.Add("CancelQuit", &QuitConfirmationRequester::CancelQuit);
}

// Claims the press and notes its frame, which Update needs to tell this press from a later one.
bool QuitConfirmationRequester::OnBack() {
    _pressIsOurs = true;
    _ourPressFrame = Engine::Time::FrameCount();
    return true;
}

// Asks for confirmation on each frame while an owned press is held, and gives up ownership on
// release. If OnBack ran in frame 120, a key-down seen in frame 120 keeps the claim; one in frame
// 200 without a new OnBack call ends it.
void QuitConfirmationRequester::Update() {
    // A new press that something on top took is not ours.
    if (Engine::Input::GetKeyDown(Engine::Key::Back) && _ourPressFrame != Engine::Time::FrameCount()) _pressIsOurs = false;
    if (!_pressIsOurs) return;
    if (Engine::Input::GetKey(Engine::Key::Back)) {
        RequestQuitAuth();
    } else {
        _pressIsOurs = false;
    }
}

void QuitConfirmationRequester::RequestQuitAuth() { RequestPanel->SetActive(true); }

void QuitConfirmationRequester::ConfirmQuit() { Engine::FrameLoop::Current().Quit(); }

void QuitConfirmationRequester::CancelQuit() { RequestPanel->SetActive(false); }

void LoadingCircle::Configure(Engine::ComponentSettings& settings) {
    rotateSpeed = settings.Number("rotateSpeed", rotateSpeed);
}

void LoadingCircle::Start() { rectComponent = Object(); }

void LoadingCircle::Update() {
    const double angle = rectComponent->RotationZ + rotateSpeed * Engine::Time::DeltaTime();
    // Keeps the angle from 0 up to but not including 360 for either direction of turn: 370 becomes
    // 10, and -30 becomes 330 because floor gives -1.
    rectComponent->RotationZ = angle - 360.0 * std::floor(angle / 360.0);
}

} // namespace TavoLark
