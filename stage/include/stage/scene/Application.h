#pragma once
#include <string>

namespace stage {

/// The game's application object: the engine calls it when the window is ready and when the app
/// goes to the background and comes back. Exactly one exists at a time.
class Application {
public:
    enum class Platform { Linux, Android };

    Application();
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    /// The live application object, or null.
    static Application* getInstance();

    /// The window exists: set up and run the first scene. False aborts the start.
    virtual bool applicationDidFinishLaunching() = 0;
    /// The app went to the background.
    virtual void applicationDidEnterBackground() = 0;
    /// The app is about to come back.
    virtual void applicationWillEnterForeground() = 0;

    /// Frame interval for the loop.
    virtual void setAnimationInterval(double seconds);
    /// Two-letter language code of the device ("ja").
    virtual std::string getCurrentLanguageCode() const;
    virtual Platform getTargetPlatform() const;
    /// The screen changed size (pixels).
    virtual void applicationScreenSizeChanged(int width, int height);

    // Glue for the back ends (headless runner, SDL loop): each calls the game's hook and keeps
    // the engine's side of the lifecycle (the loop stops in the background and runs again after).

    /// Calls applicationDidFinishLaunching(); logs and answers false when it fails.
    bool launch();
    /// Calls applicationDidEnterBackground() and stops the frame loop.
    void enterBackground();
    /// Calls applicationWillEnterForeground() and starts the frame loop.
    void enterForeground();
};

} // namespace stage
