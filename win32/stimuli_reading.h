#pragma once

#include "winapi.h"

#include "task.h"

#include <functional>
#include <thread>

// The pictures read beside the window's start-up, on a thread of their own, so that
// the window stays answerable meanwhile (Escape and the corner work at once); the
// window is told by a message once they are read. Where no thread can be had (a
// machine at its limit) they are read at that message instead.
class StimuliReading {
public:
    using Reader = std::function<Stimuli()>;

    StimuliReading() = default;
    StimuliReading(const StimuliReading&) = delete;
    StimuliReading& operator=(const StimuliReading&) = delete;
    ~StimuliReading();

    void Start(HWND window, UINT message, Reader reader);
    // At the message: the pictures read.
    Stimuli Take();

private:
    Reader m_reader;
    std::thread m_thread;
    Stimuli m_read {};
};
