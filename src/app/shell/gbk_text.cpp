#include "app/shell/gbk_text.h"

#include "text/gbk.h"

namespace tallyra {

// The same converter as every other edge of the program, so that a character reads and
// writes the same in the window and on the command line.
QString FromGbk(const Text &gbk)
{
    return QString::fromStdString(GbkToUtf8(gbk));
}

Text ToGbk(const QString &text)
{
    Text out = Utf8ToGbk(text.toStdString());
    // The core's texts end at their first zero byte.
    if (const size_t zero = out.find('\0'); zero != Text::npos)
        out.resize(zero);
    return out;
}

Text GbkOf(const char *utf8)
{
    return ToGbk(QString::fromUtf8(utf8));
}

} // namespace tallyra
