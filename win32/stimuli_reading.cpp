/*
 * Runs the reader on a worker thread that stores its result before posting the message; Take joins
 * it before moving the pictures out.
 */
#include "stimuli_reading.h"

#include <system_error>

StimuliReading::~StimuliReading()
{
    // Destroying a std::thread that is still joinable ends the program.
    if (m_thread.joinable())
        m_thread.join();
}

void StimuliReading::Start(HWND window, UINT message, Reader reader)
{
    m_reader = std::move(reader);
    try {
        m_thread = std::thread([this, window, message] {
            m_read = m_reader();
            PostMessageW(window, message, 0, 0);
        });
    } catch (const std::system_error&) {
        // Read once the message loop runs, with Escape waiting until then.
        PostMessageW(window, message, 0, 0);
    }
}

Stimuli StimuliReading::Take()
{
    if (!m_thread.joinable())
        return m_reader();
    m_thread.join();
    return std::move(m_read);
}
