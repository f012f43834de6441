// The calls that run upwards from the spy and the mail store to the status
// window: they redraw it when a counter shown there changes, the spy pauses
// while it lists its connections, and asks how high the traffic window is.
// The program's top fills them from the user interface; tests record them.
#pragma once

#include <string_view>

class StatusHooks {
public:
    virtual ~StatusHooks() = default;
    // Redraws the status window for the current page.
    virtual void drawStatus() = 0;
    // Shows the message in the status window and waits for the space bar.
    virtual void pause(std::string_view message) = 0;
    // Rows of the traffic window.
    virtual int trafficWindowHeight() const = 0;
};
