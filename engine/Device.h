#pragma once
// The device the game runs on: vibration, quitting, the system browser, runtime permissions.
#include <set>
#include <string>
#include <vector>

namespace engine {

class Device {
public:
    virtual ~Device() = default;
    virtual void Vibrate() = 0;
    virtual void Quit() = 0;
    // Opens the link in the system browser, never through a shell; false when no browser
    // could be started.
    virtual bool OpenURL(const std::string& url) = 0;
    virtual bool HasPermission(const std::string& permission) const = 0;
    // Shows the system's dialog; the answer is not reported back.
    virtual void RequestPermission(const std::string& permission) = 0;
};

// Headless device: records every request (and traces it), grants what it is told to.
class HeadlessDevice : public Device {
public:
    void Vibrate() override;
    void Quit() override;
    // Records the link; there is no browser to start.
    bool OpenURL(const std::string& url) override;
    bool HasPermission(const std::string& permission) const override { return granted_.count(permission) > 0; }
    void RequestPermission(const std::string& permission) override;

    void Grant(const std::string& permission) { granted_.insert(permission); }
    void Revoke(const std::string& permission) { granted_.erase(permission); }
    int vibrations() const { return vibrations_; }
    bool quitRequested() const { return quit_; }
    const std::vector<std::string>& openedUrls() const { return urls_; }
    const std::vector<std::string>& requestedPermissions() const { return requested_; }

private:
    std::set<std::string> granted_;
    int vibrations_ = 0;
    bool quit_ = false;
    std::vector<std::string> urls_;
    std::vector<std::string> requested_;
};

// Desktop device: opens links with xdg-open (argument vector, no shell).
class DesktopDevice final : public HeadlessDevice {
public:
    bool OpenURL(const std::string& url) override;
};

}  // namespace engine
