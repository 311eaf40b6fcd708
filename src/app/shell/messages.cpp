/*
 * Every message to the user passes through one process-wide handler: when one is set it gets the
 * message, otherwise a modal box is shown. SetMessageHandler swaps the handler and hands back the
 * old one, and MessageRecorder uses that to collect messages while it lives and then reinstate
 * what it replaced.
 */
#include "app/shell/messages.h"

#include "app/shell/gbk_text.h"

#include <QMessageBox>

namespace tallyra {

namespace {

MessageHandler &Handler()
{
    // A function-local static, made on first use, so setting a handler before any other static is
    // built still works.
    static MessageHandler handler;
    return handler;
}

} // namespace

void ShowMessage(const Message &message)
{
    // An empty std::function tests false, so clearing the handler brings the box back.
    if (const MessageHandler &handler = Handler()) {
        handler(message);
        return;
    }
    QMessageBox box(message.informationIcon ? QMessageBox::Information : QMessageBox::NoIcon,
        message.title, message.text, QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void ShowMessage(const Text &gbkText)
{
    ShowMessage(Message {QString::fromUtf8("提示"), FromGbk(gbkText), true});
}

MessageHandler SetMessageHandler(MessageHandler handler)
{
    MessageHandler previous = std::move(Handler());
    Handler() = std::move(handler);
    return previous;
}

MessageRecorder::MessageRecorder()
    : m_previous(SetMessageHandler([this](const Message &m) { m_messages.push_back(m); }))
{ }

// Each recorder restores only the handler it replaced, so nested recorders must end in the reverse
// order of their creation.
MessageRecorder::~MessageRecorder()
{
    SetMessageHandler(std::move(m_previous));
}

} // namespace tallyra
