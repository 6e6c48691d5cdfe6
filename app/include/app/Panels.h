#pragma once

#include <cstdint>

#include "engine/Animator.h"
#include "engine/Component.h"
#include "engine/Dialog.h"

namespace TavoLark {

// A sliding menu: its own object's Animator plays "MoveIn" and "MoveOut".
class MenuController : public Engine::Component {
public:
    void ShowPanel();
    void HidePanel();

protected:
    void DeclareOperations(Engine::OperationTable& table) override;
    void Start() override;

private:
    Engine::Animator& TheAnimator() const;
    Engine::Ref<Engine::Animator> _animator;
};

// Closes the panel a close control hands it.
class PanelController : public Engine::Component {
public:
    void ClosePanel(Engine::ScreenObject& panel);

protected:
    void DeclareOperations(Engine::OperationTable& table) override;
};

// The quit confirmation: RequestPanel (required) is shown in every frame the back key is down,
// once the key's press came to it (no dialog or side menu on top took it, engine/Dialog.h);
// confirm quits at once, cancel hides the panel.
class QuitConfirmationRequester : public Engine::Component, public Engine::BackHandler {
public:
    bool OnBack() override;
    void RequestQuitAuth();
    void ConfirmQuit();
    void CancelQuit();

protected:
    void Configure(Engine::ComponentSettings& settings) override;
    void DeclareOperations(Engine::OperationTable& table) override;
    void Update() override;

private:
    Engine::Ref<Engine::ScreenObject> RequestPanel;
    bool _pressIsOurs = false;        // the back key's press, while held
    std::int64_t _ourPressFrame = -1; // the frame that press began
};

// The spinning loading indicator: turns its own object's rectangle about the axis out of the
// screen by rotateSpeed (setting, degrees per second, 200 by default) times the last frame's time,
// counter-clockwise; the angle is kept within [0, 360).
class LoadingCircle : public Engine::Component {
public:
    double rotateSpeed = 200;

protected:
    void Configure(Engine::ComponentSettings& settings) override;
    void Start() override;
    void Update() override;

private:
    Engine::Ref<Engine::ScreenObject> rectComponent;
};

} // namespace TavoLark
