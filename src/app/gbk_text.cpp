#include "app/gbk_text.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace tallyra {

namespace {

constexpr QStringConverter::Flags kFlags = QStringConverter::Flag::Stateless;

} // namespace

QString FromGbk(const Text &gbk)
{
    // One converter per thread: converters keep state and are not shared between threads.
    thread_local QStringDecoder decoder("GBK", kFlags);
    decoder.resetState();
    return decoder.decode(QByteArrayView(gbk.data(), static_cast<qsizetype>(gbk.size())));
}

Text ToGbk(const QString &text)
{
    thread_local QStringEncoder encoder("GBK", kFlags);
    encoder.resetState();
    // The platform's GBK stores the euro sign as the lone byte 0x80, which every reader of
    // our files takes for the first half of a two-byte character; it becomes "?", as in
    // the other converters of the program.
    QString clean = text;
    clean.replace(QChar(0x20AC), QLatin1Char('?'));
    const QByteArray bytes = encoder.encode(clean);
    Text out(bytes.constData(), static_cast<size_t>(bytes.size()));
    // The core's texts end at their first zero byte.
    if (const size_t zero = out.find('\0'); zero != Text::npos)
        out.resize(zero);
    return out;
}

Text GbkOf(const char *utf8)
{
    return ToGbk(QString::fromUtf8(utf8));
}

Text GbkPrefix(const Text &gbk, size_t maxBytes)
{
    if (gbk.size() <= maxBytes)
        return gbk;
    size_t end = 0;
    while (end < maxBytes) {
        const auto lead = static_cast<unsigned char>(gbk[end]);
        const size_t width = (lead >= 0x80 && end + 1 < gbk.size()) ? 2 : 1;
        if (end + width > maxBytes)
            break;
        end += width;
    }
    return gbk.substr(0, end);
}

} // namespace tallyra
