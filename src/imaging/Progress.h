// What long-running core operations report to their host: a progress sink
// with a maximum and a current value, and an event pump that lets a window
// process pending events between steps (a no-op without a window).
#pragma once

#include <cstdint>
#include <functional>

namespace velmora {

class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void SetMax(int32_t value) = 0;
    virtual void SetValue(int32_t value) = 0;
};

using EventPump = std::function<void()>;

inline void Pump(const EventPump& pump) {
    if (pump) pump();
}

}  // namespace velmora
