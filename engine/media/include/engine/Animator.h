#pragma once

#include <string>
#include <vector>

#include "engine/Component.h"

namespace Engine {

// An animation controller driven by named triggers (layout type "Animator"). The clips and their
// movement are assets; here a trigger makes the clip of the same name the current one, and `show`
// prints it. Settings: "Triggers" (the trigger names it knows; when given, any other name is
// logged as a warning and ignored), "Clip" (the clip at start, "" for none), "HiddenClips" (the
// clips that end with the object off the screen, such as a menu slid out: the window neither draws
// it nor lets it take the pointer).
class Animator : public Component {
public:
    void SetTrigger(const std::string& name);
    const std::vector<std::string>& FiredTriggers() const { return _fired; }
    const std::string& CurrentClip() const { return _clip; }
    std::string State() const override { return _clip; }
    // The current clip is one of the HiddenClips.
    bool Hidden() const;

protected:
    void Configure(ComponentSettings& settings) override;
    void DeclareOperations(OperationTable& table) override;

private:
    std::vector<std::string> _triggers;
    std::vector<std::string> _fired;
    std::string _clip;
    std::vector<std::string> _hiddenClips;
};

} // namespace Engine
