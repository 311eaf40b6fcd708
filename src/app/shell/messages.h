#pragma once

#include "text/text.h"

#include <QString>

#include <functional>
#include <vector>

namespace tallyra {

struct Message
{
    QString title;
    QString text;
    bool informationIcon = true;
};

// Every message to the user goes through here: a modal box without an owner and an OK button.
void ShowMessage(const Message &message);

// The usual message: title "提示", information icon.
void ShowMessage(const Text &gbkText);

// Replaces the box, e.g. in tests so that nothing ever waits on a modal dialog.
// Returns the handler that was in place; an empty handler brings the box back.
using MessageHandler = std::function<void(const Message &)>;
MessageHandler SetMessageHandler(MessageHandler handler);

// Collects the messages shown while it lives instead of showing them.
class MessageRecorder
{
public:
    MessageRecorder();
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder &) = delete;
    MessageRecorder &operator=(const MessageRecorder &) = delete;

    const std::vector<Message> &Messages() const { return m_messages; }
    void Clear() { m_messages.clear(); }

private:
    std::vector<Message> m_messages;
    MessageHandler m_previous;
};

} // namespace tallyra
