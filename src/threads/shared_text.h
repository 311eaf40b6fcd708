#pragma once

#include "text/text.h"

#include <mutex>

namespace tallyra {

// A text that one thread publishes and others read at any moment, e.g. a control's
// current value that worker threads must see without calling into the window.
class SharedText
{
public:
    SharedText() = default;
    explicit SharedText(Text initial)
        : m_text(std::move(initial))
    { }
    SharedText(const SharedText &) = delete;
    SharedText &operator=(const SharedText &) = delete;

    Text Get() const
    {
        std::lock_guard lock(m_mutex);
        return m_text;
    }
    void Set(Text text)
    {
        std::lock_guard lock(m_mutex);
        m_text = std::move(text);
    }

private:
    mutable std::mutex m_mutex;
    Text m_text;
};

} // namespace tallyra
