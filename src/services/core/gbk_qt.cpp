#include "services/core/gbk.h"

#include <QByteArray>
#include <QTextCodec>

// Qt's own GBK codec: where the platform has no converter of its own to hand.
namespace fc::services::detail {
namespace {

QTextCodec& gbkCodec() {
    // GBK is an alias of GB18030 in Qt's own codecs; ask for the 936 name first.
    static QTextCodec* codec = [] {
        QTextCodec* c = QTextCodec::codecForName("GBK");
        if (c == nullptr) c = QTextCodec::codecForName("GB18030");
        Q_ASSERT(c != nullptr);
        return c;
    }();
    return *codec;
}

}  // namespace

std::uint16_t gbkPair(char16_t ch) {
    const QChar in(ch);
    QTextCodec::ConverterState st(QTextCodec::ConvertInvalidToNull);
    const QByteArray bytes = gbkCodec().fromUnicode(&in, 1, &st);
    // GB18030 encodes characters outside GBK as four bytes; GBK has no such form.
    if (st.invalidChars != 0 || bytes.size() != 2) return 0;
    const auto lead = static_cast<unsigned char>(bytes[0]);
    const auto trail = static_cast<unsigned char>(bytes[1]);
    if (lead < 0x81 || lead > 0xFE || trail < 0x40 || trail > 0xFE || trail == 0x7F) return 0;
    return static_cast<std::uint16_t>(lead << 8 | trail);
}

}  // namespace fc::services::detail
