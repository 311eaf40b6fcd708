/*
 * Posts calls to a context object's thread through one shared gate. Each queued call holds the
 * gate and checks it again before running, so Close drops both later posts and those already
 * queued. Copies share the gate; a default-made poster has none and ignores every call.
 */
#include "app/shell/ui_poster.h"

#include <QMetaObject>
#include <QObject>

#include <mutex>

namespace tallyra {

struct UiPoster::Gate
{
    std::mutex mutex;
    QObject *context = nullptr;
    bool open = true;
};

UiPoster::UiPoster(QObject *context)
    : m_gate(std::make_shared<Gate>())
{
    m_gate->context = context;
}

void UiPoster::Post(std::function<void()> call) const
{
    if (!m_gate)
        return;
    // The lock keeps Close() (and so the context's destruction) from overtaking the post.
    std::lock_guard lock(m_gate->mutex);
    if (!m_gate->open)
        return;
    QMetaObject::invokeMethod(
        m_gate->context,
        [gate = m_gate, call = std::move(call)] {
            {
                // The lock is released before call() runs, so the call may itself Post or Close
                // without deadlocking on the non-recursive mutex.
                std::lock_guard inner(gate->mutex);
                if (!gate->open)
                    return;
            }
            call();
        },
        Qt::QueuedConnection);
}

void UiPoster::Close() const
{
    if (!m_gate)
        return;
    std::lock_guard lock(m_gate->mutex);
    m_gate->open = false;
}

} // namespace tallyra
