#pragma once

namespace Engine {

// The camera permission of the platform. A phone asks the user; a Linux desktop has no such
// permission (Exists() is false and the camera may be used). The running loop's permission comes
// from the setting "CameraPermission": absent for none, "granted" or "denied" for a platform that
// asks, whose answer to a request is the setting "CameraPermissionAnswer" ("granted" grants).
// Main thread only.
class CameraPermission {
public:
    // No permission to ask for.
    CameraPermission() = default;
    // A platform that asks: granted or not now, and the answer a request will get.
    CameraPermission(bool granted, bool answer) : _exists(true), _granted(granted), _answer(answer) {}

    static CameraPermission& Current();

    bool Exists() const { return _exists; }
    // Granted now. A request's answer arrives in the first frame after the request.
    bool IsGranted() const;
    // Asks the user; returns at once (the answer comes later).
    void Request();
    int Requests() const { return _requests; }

private:
    bool _exists = false;
    bool _granted = true;
    bool _answer = true;
    int _requests = 0;
    long long _answerFrame = -1; // the frame from which the answer holds; -1: no request pending
};

} // namespace Engine
