#pragma once

#include <string>
#include <vector>

#include "engine/Component.h"

namespace Engine {

// An animation controller driven by named triggers (layout type "Animator"). The clips and their
// movement are assets; here a trigger makes the clip of the same name the current one, and `show`
// prints it. Settings: "Triggers" (the trigger names it knows; when given, any other name is
// logged as a warning and ignored), "Clip" (the clip at start, "" for none).
class Animator : public Component {
public:
    void SetTrigger(const std::string& name);
    const std::vector<std::string>& FiredTriggers() const { return _fired; }
    const std::string& CurrentClip() const { return _clip; }
    std::string State() const override { return _clip; }

protected:
    void Configure(ComponentSettings& settings) override;
    void DeclareOperations(OperationTable& table) override;

private:
    std::vector<std::string> _triggers;
    std::vector<std::string> _fired;
    std::string _clip;
};

} // namespace Engine
