#include "engine/Animator.h"
#include "engine/CodeEncoder.h"
#include "engine/ImageTracker.h"
#include "engine/VideoPlayer.h"

// A file of its own: a program that uses a clip or an image links none of the codes and tracker
// code that registering them all needs.
namespace Engine {

void RegisterEngineComponents() {
    ComponentRegistry::Add<Animator>("Animator");
    ComponentRegistry::Add<AudioSource>("AudioSource");
    ComponentRegistry::Add<VideoPlayer>("VideoPlayer");
    ComponentRegistry::Add<FullScreenPlayerControls>("FullScreenPlayerControls");
    RegisterCodeComponents();
    ComponentRegistry::Add<ImageTracker>("ImageTracker");
    ComponentRegistry::Add<ImageTarget>("ImageTarget");
}

} // namespace Engine
