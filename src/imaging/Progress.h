// What core operations report to their host: a progress sink with a maximum
// and a current value, an event pump that lets a window process pending
// events between steps (a no-op without a window), and plain messages.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace velmora {

class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void SetMax(int32_t value) = 0;
    virtual void SetValue(int32_t value) = 0;
};

using EventPump = std::function<void()>;

// The icon of a plain message box.
enum class MessageIcon { None, Information, Error };
// Shows a message to the user (a box with an OK button, or a line of text).
using MessageSink = std::function<void(const std::string& text, MessageIcon icon)>;

inline void Pump(const EventPump& pump) {
    if (pump) pump();
}

}  // namespace velmora
