/*
 * Turns the command line into run options through one table of rows, each pairing option names, a
 * value name and a help line with a take function that checks the option's values, stores them
 * into Options and returns a complaint or an empty string. ParseArguments registers every row with
 * a QCommandLineParser in table order and answers --help and --version before any take runs. It
 * then calls each set row's take in table order and stops at the first complaint with a usage
 * error. Afterwards it checks the remote options against each other and joins the token and hosts
 * into the remote settings. Qt's own options ride along as hidden rows and are rebuilt into
 * qtArguments.
 */
#include "cli/options.h"

#include "services/core/text.h"
#include "ui/design/palette.h"
#include "version.h"

#include <QColor>
#include <QCommandLineParser>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>

namespace fc::cli {
namespace {

// An option given several times keeps its last value; an empty list gives an empty string.
QString lastOf(const QStringList& values) { return values.isEmpty() ? QString() : values.last(); }

// The number boxes take a sign and digits; the box tidies the rest (a number past
// the 32-bit range is clamped, 0 leaves it empty).
bool isInteger(const QString& text) {
    // Accepts "+5", "-9" or "007"; rejects "1.5", " 3" and "".
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    return integer.match(text).hasMatch();
}

using Store = std::function<void(Options&, const QString&)>;

// Wraps a store callback into a take function: the last value must pass isInteger, otherwise the
// complaint quotes it. The text itself, not a parsed number, goes to store, so the entry holds
// what the user typed.
auto integerValue(Store store) {
    return [store = std::move(store)](const QStringList& values, Options& options) {
        const QString value = lastOf(values);
        if (!isInteger(value)) return QStringLiteral("“%1”不是整数").arg(value);
        store(options, value);
        return QString();
    };
}

// The seconds and the flash boxes hold two characters at most, as in the window.
auto shortIntegerValue(Store store) {
    return [store = std::move(store)](const QStringList& values, Options& options) {
        const QString value = lastOf(values);
        if (!isInteger(value)) return QStringLiteral("“%1”不是整数").arg(value);
        // Values that pass the integer check can still be refused here, such as "100" or "-10";
        // the complaint gives the range that fits two characters.
        if (services::byteLength(value) > 2) {
            return QStringLiteral("“%1”超出两个字符（-9 到 99）").arg(value);
        }
        store(options, value);
        return QString();
    };
}

// Palette names are tried first with an exact, case-sensitive match, so a palette name wins over a
// Qt name spelled the same way. Otherwise a #rrggbb or a Qt colour name is accepted and reduced to
// its red, green and blue.
std::optional<ui::Color> colorByName(const QString& text) {
    for (const ui::NamedColor& named : ui::kPalette) {
        if (text == QStringView(named.name)) return named.value;
    }
    static const QRegularExpression hex(QStringLiteral("^#[0-9a-fA-F]{6}$"));
    const bool isHex = hex.match(text).hasMatch();
    // Qt knows the SVG colour names; its other forms (#rgb, with alpha,
    // "transparent") are not colours a picker holds.
    if (!isHex && (text.startsWith(u'#') ||
                   text.compare(QStringLiteral("transparent"), Qt::CaseInsensitive) == 0)) {
        return std::nullopt;
    }
    // After the filter above, any text starting with # that reaches this line is six hex digits.
    if (!QColor::isValidColor(text)) return std::nullopt;
    const QColor color(text);
    return ui::rgb(color.red(), color.green(), color.blue());
}

// Takes a pointer to an optional colour member of EntryValues, so one helper serves both colour
// rows; an unknown colour leaves the field untouched and returns the complaint.
auto colorValue(std::optional<ui::Color> settings::EntryValues::*field) {
    return [field](const QStringList& values, Options& options) {
        const QString value = lastOf(values);
        const std::optional<ui::Color> color = colorByName(value);
        if (!color) {
            return QStringLiteral("不认识的颜色“%1”（可用 red、红色 或 #rrggbb）").arg(value);
        }
        options.entries.*field = color;
        return QString();
    };
}

// --warning M:SS[=COLOUR], any number of times. Without a colour, orange: yellow
// is what the final seconds flash to.
QString takeWarnings(const QStringList& values, Options& options) {
    // Minutes have one to six digits and seconds exactly two, 00 to 59: "2:30=red" matches, "1:5"
    // and "1:60" do not.
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,6}):([0-5][0-9])(?:=(.*))?$"));
    // Every occurrence is applied in the order given, unlike the single-valued options; the first
    // bad one ends the parse.
    for (const QString& value : values) {
        const QRegularExpressionMatch m = form.match(value);
        if (!m.hasMatch()) return QStringLiteral("“%1”不是 分:秒[=颜色] 的形式").arg(value);
        display::Warning warning;
        // "10:05" gives 10 * 60 + 5 = 605 seconds; six minute digits keep the largest value at
        // 59,999,999.
        warning.seconds = m.captured(1).toLongLong() * 60 + m.captured(2).toLongLong();
        warning.color = ui::rgb(0xFF, 0xA5, 0x00);
        // True only when "=" followed the time; the captured colour then must be known, or the
        // whole parse fails.
        if (m.hasCaptured(3)) {
            const std::optional<ui::Color> color = colorByName(m.captured(3));
            if (!color) return QStringLiteral("不认识的颜色“%1”").arg(m.captured(3));
            warning.color = *color;
        }
        // The same time again: the later colour.
        std::erase_if(options.run.warnings,
                      [&](const display::Warning& w) { return w.seconds == warning.seconds; });
        // The list keeps the order given, minus replaced duplicates; nothing here sorts it.
        options.run.warnings.push_back(warning);
    }
    return QString();
}

QString takeUntil(const QStringList& values, Options& options) {
    // Hours 0 to 23 with an optional leading zero: "7:05" and "07:05" match, "24:00" and "7:5" do
    // not.
    static const QRegularExpression form(QStringLiteral("^([01]?[0-9]|2[0-3]):([0-5][0-9])$"));
    const QString value = lastOf(values);
    const QRegularExpressionMatch m = form.match(value);
    if (!m.hasMatch())
        return QStringLiteral("“%1”不是 时:分 形式的时刻（00:00 到 23:59）").arg(value);
    // "07:05" gives 7 * 60 + 5 = 425.
    options.run.untilMinuteOfDay = m.captured(1).toInt() * 60 + m.captured(2).toInt();
    return QString();
}

// Any text is stored, the empty one included; no check is made.
auto textValue(std::optional<QString> settings::EntryValues::*field) {
    return [field](const QStringList& values, Options& options) {
        options.entries.*field = lastOf(values);
        return QString();
    };
}

// Like textValue but for fields outside EntryValues; the --screen text is stored here without any
// check.
auto textValueOf(Store store) {
    return [store = std::move(store)](const QStringList& values, Options& options) {
        store(options, lastOf(values));
        return QString();
    };
}

// The values are ignored, so giving a flag twice acts as once.
auto flag(std::function<void(Options&)> set) {
    return [set = std::move(set)](const QStringList&, Options& options) {
        set(options);
        return QString();
    };
}

// [ADDRESS:]PORT, the address an IPv4 one or an IPv6 one in brackets.
QString takeListenAddress(const QString& text, RemoteControl& remote) {
    // Without an address part the address already in remote is kept, and the whole text is the
    // port.
    QString address = remote.address;
    QString port = text;
    if (text.startsWith(u'[')) {
        // The bracket must be followed directly by ":": "[::1]:8080" splits into "::1" and "8080",
        // while "[::1]" alone is refused.
        const qsizetype close = text.indexOf(QStringLiteral("]:"));
        if (close < 0) return QStringLiteral("“%1”不是 [地址:]端口").arg(text);
        address = text.mid(1, close - 1);
        port = text.mid(close + 2);
        if (QHostAddress(address).protocol() != QAbstractSocket::IPv6Protocol) {
            return QStringLiteral("“%1”不是 IPv6 地址").arg(address);
        }
    } else if (const qsizetype colon = text.lastIndexOf(u':'); colon >= 0) {
        // The last colon splits, so an unbracketed IPv6 address leaves a left part that is not
        // IPv4 and gets the hint about brackets.
        address = text.left(colon);
        port = text.mid(colon + 1);
        if (QHostAddress(address).protocol() != QAbstractSocket::IPv4Protocol) {
            return QStringLiteral("“%1”不是 IPv4 地址（IPv6 地址写在 [] 里）").arg(address);
        }
    }
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    // At most five digits are allowed before toUInt, so the number cannot wrap; "65536" passes the
    // digit test and fails the range. Port 0 is accepted.
    if (!digits.match(port).hasMatch() || port.toUInt() > 65535) {
        return QStringLiteral("“%1”不是端口号（0 到 65535）").arg(port);
    }
    // Nothing is written to remote until every check has passed.
    remote.address = address;
    remote.port = static_cast<quint16>(port.toUInt());
    return {};
}

// A token travels in a header, a query and a cookie: visible ASCII without the
// characters a cookie value cannot hold.
QString checkToken(const QString& token) {
    // The ranges skip space, 0x22 ("), 0x2C (,), 0x3B (;) and 0x5C (\), and allow 1 to 256
    // characters; because only ASCII passes, the later toLatin1 loses nothing.
    static const QRegularExpression allowed(
        QStringLiteral("^[\\x21\\x23-\\x2B\\x2D-\\x3A\\x3C-\\x5B\\x5D-\\x7E]{1,256}$"));
    if (!allowed.match(token).hasMatch()) {
        return QStringLiteral(
            "令牌须为 1 到 256 个可见 ASCII 字符，不含空格、引号、逗号、分号和反斜杠");
    }
    return {};
}

// Qt's own options, as QApplication reads them: accepted and handed on to it.
OptionRow qtOption(const char* name, bool takesValue) {
    // Hidden from the help; each occurrence is rebuilt with a single dash, so "--style fusion"
    // becomes "-style", "fusion" in qtArguments, and a valueless option is appended once.
    const QString option = QString::fromLatin1(name);
    return {.names = {option},
            .valueName = takesValue ? QStringLiteral("value") : QString(),
            .description = QString(),
            .take =
                [option, takesValue](const QStringList& values, Options& options) {
                    if (!takesValue) {
                        options.qtArguments.append(QLatin1Char('-') + option);
                        return QString();
                    }
                    for (const QString& value : values) {
                        options.qtArguments.append(QLatin1Char('-') + option);
                        options.qtArguments.append(value);
                    }
                    return QString();
                },
            .hidden = true};
}

// Two passes: the first finds the widest left column, adding an empty placeholder for hidden rows
// so left stays index-aligned with the table; the second pads every visible entry to that width
// plus two before its description.
QString helpText(const QString& program) {
    QString text = QStringLiteral("用法：%1 [选项]\n").arg(program);
    text +=
        QStringLiteral("全屏倒计时。不带选项时打开设置窗口；选项填写设置窗口的各项。\n\n选项：\n");
    QStringList left;
    qsizetype width = 0;
    for (const OptionRow& row : OptionTable()) {
        if (row.hidden) {
            left.append(QString());
            continue;
        }
        QStringList names;
        // Names are listed in reverse, so the short form comes first: "  -h, --help".
        for (qsizetype i = row.names.size() - 1; i >= 0; --i) {
            const QString& name = row.names[i];
            names.append((name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name);
        }
        QString entry = QStringLiteral("  ") + names.join(QStringLiteral(", "));
        if (!row.valueName.isEmpty()) entry += QLatin1Char(' ') + row.valueName;
        width = std::max(width, entry.size());
        left.append(entry);
    }
    for (size_t i = 0; i < OptionTable().size(); ++i) {
        const OptionRow& row = OptionTable()[i];
        if (row.hidden) continue;
        text += left[qsizetype(i)].leftJustified(width + 2) + row.description + QLatin1Char('\n');
    }
    text += QStringLiteral(
        "\n颜色：Qt 的颜色名（red、navy...）、调色板的颜色名（红色、天蓝...）或 #rrggbb。\n");
    return text;
}

// Qt's messages for a missing or unexpected value, in the program's language.
QString parserError(const QCommandLineParser& parser) {
    // A one-letter name gets one dash, any longer name two.
    if (!parser.unknownOptionNames().isEmpty()) {
        const QString name = parser.unknownOptionNames().first();
        return QStringLiteral("未知选项 %1%2")
            .arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name);
    }
    // Qt's English messages are matched and reworded; any other text is passed on in Qt's words.
    static const QRegularExpression missing(QStringLiteral("^Missing value after '(.*)'\\.$"));
    static const QRegularExpression unexpected(
        QStringLiteral("^Unexpected value after '(.*)'\\.$"));
    const QString qtText = parser.errorText();
    if (const auto m = missing.match(qtText); m.hasMatch()) {
        return QStringLiteral("选项 %1 缺少值").arg(m.captured(1));
    }
    if (const auto m = unexpected.match(qtText); m.hasMatch()) {
        return QStringLiteral("选项 %1 不带值").arg(m.captured(1));
    }
    return qtText;
}

}  // namespace

// Built once and kept; ParseArguments relies on its order, since the parser option at index i
// belongs to row i. Rows with an empty take are parsed but never taken.
const std::vector<OptionRow>& OptionTable() {
    using E = settings::EntryValues;
    static const std::vector<OptionRow> table = {
        {{QStringLiteral("minutes")},
         QStringLiteral("N"),
         QStringLiteral("起始倒计时的分钟数"),
         integerValue([](Options& o, const QString& v) { o.entries.minutes = v; })},
        {{QStringLiteral("seconds")},
         QStringLiteral("N"),
         QStringLiteral("起始倒计时的秒数"),
         shortIntegerValue([](Options& o, const QString& v) { o.entries.seconds = v; })},
        {{QStringLiteral("flash")},
         QStringLiteral("N"),
         QStringLiteral("最后 N 秒开始闪动提示"),
         shortIntegerValue([](Options& o, const QString& v) { o.entries.flash = v; })},
        {{QStringLiteral("text-color")},
         QStringLiteral("C"),
         QStringLiteral("文字颜色"),
         colorValue(&E::textColor)},
        {{QStringLiteral("background")},
         QStringLiteral("C"),
         QStringLiteral("背景颜色"),
         colorValue(&E::background)},
        {{QStringLiteral("title")},
         QStringLiteral("TEXT"),
         QStringLiteral("活动名称"),
         textValue(&E::title)},
        {{QStringLiteral("title-size")},
         QStringLiteral("N"),
         QStringLiteral("活动文字大小（磅）"),
         integerValue([](Options& o, const QString& v) { o.entries.titleSize = v; })},
        {{QStringLiteral("scroll")},
         QString(),
         QStringLiteral("活动标题滚动播放（默认居中不滚动）"),
         flag([](Options& o) { o.entries.scroll = true; })},
        {{QStringLiteral("open")},
         QString(),
         QStringLiteral("立即打开全屏倒计时"),
         flag([](Options& o) { o.open = true; })},
        {{QStringLiteral("start")},
         QString(),
         QStringLiteral("立即打开全屏倒计时并开始倒计时"),
         flag([](Options& o) {
             // --start implies --open.
             o.open = true;
             o.start = true;
         })},
        {{QStringLiteral("screen")},
         QStringLiteral("NAME|N|all"),
         QStringLiteral("全屏倒计时所在的显示器：名称、编号（从 1 起）或 all（每个显示器）"),
         textValueOf([](Options& o, const QString& v) { o.screen = v; })},
        {{QStringLiteral("sound")},
         QString(),
         QStringLiteral("时间到时播放桌面的提示音"),
         flag([](Options& o) { o.sound = true; })},
        {{QStringLiteral("overtime")},
         QString(),
         QStringLiteral("时间到后继续正计时超出的时间（+00:01、+00:02…）"),
         flag([](Options& o) { o.run.overtime = true; })},
        {{QStringLiteral("warning")},
         QStringLiteral("M:SS[=C]"),
         QStringLiteral("剩余时间到 M:SS 起数字变为颜色 C（默认橙色），可重复"),
         &takeWarnings},
        {{QStringLiteral("until")},
         QStringLiteral("HH:MM"),
         QStringLiteral("倒计时到这一时刻（按系统时钟；已过去的时刻立即时间到）"),
         &takeUntil},
        {{QStringLiteral("remote")},
         QStringLiteral("[ADDRESS:]PORT"),
         QStringLiteral("开启遥控：在该端口提供网页和 API（默认只听 127.0.0.1）"),
         [](const QStringList& values, Options& o) {
             // Starts from the defaults of RemoteControl, and o.remote is set only if the address
             // parses, so a bad value leaves remote control off.
             RemoteControl remote = o.remote.value_or(RemoteControl{});
             const QString complaint = takeListenAddress(lastOf(values), remote);
             if (complaint.isEmpty()) o.remote = remote;
             return complaint;
         }},
        {{QStringLiteral("remote-token")},
         QStringLiteral("TOKEN"),
         QStringLiteral("遥控的令牌（默认每次启动随机生成）"),
         [](const QStringList& values, Options& o) {
             const QString token = lastOf(values);
             if (QString complaint = checkToken(token); !complaint.isEmpty()) return complaint;
             // Lossless, since checkToken lets only ASCII through.
             o.remoteToken = token.toLatin1();
             return QString();
         }},
        {{QStringLiteral("remote-token-file")},
         QStringLiteral("FILE"),
         QStringLiteral("从文件的第一行读遥控的令牌"),
         [](const QStringList& values, Options& o) {
             QFile file(lastOf(values));
             if (!file.open(QIODevice::ReadOnly)) {
                 return QStringLiteral("读不了“%1”：%2").arg(file.fileName(), file.errorString());
             }
             // Only the first line is used, at most 1024 bytes read, with surrounding whitespace
             // and the newline trimmed; an empty file yields an empty token, which checkToken
             // refuses.
             const QString token = QString::fromUtf8(file.readLine(1024)).trimmed();
             if (QString complaint = checkToken(token); !complaint.isEmpty()) return complaint;
             o.remoteToken = token.toLatin1();
             return QString();
         }},
        {{QStringLiteral("remote-host")},
         QStringLiteral("NAME"),
         QStringLiteral("遥控也接受的主机名（可多次给出）"),
         [](const QStringList& values, Options& o) {
             // Starts and ends with a letter or digit, at most 254 characters; a single character
             // is allowed and labels are not checked one by one.
             static const QRegularExpression name(
                 QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]{0,252}[A-Za-z0-9])?$"));
             for (const QString& value : values) {
                 if (!name.match(value).hasMatch())
                     return QStringLiteral("“%1”不是主机名").arg(value);
             }
             // Every value is checked before the whole list is stored; the hosts take effect only
             // with --remote, checked after the takes.
             o.remoteHosts = values;
             return QString();
         }},
        // Answered by ParseArguments() itself.
        {{QStringLiteral("help"), QStringLiteral("h")},
         QString(),
         QStringLiteral("显示本帮助并退出"),
         {}},
        {{QStringLiteral("version"), QStringLiteral("v")},
         QString(),
         QStringLiteral("显示版本并退出"),
         {}},
        qtOption("platform", true),
        qtOption("platformpluginpath", true),
        qtOption("platformtheme", true),
        qtOption("plugin", true),
        qtOption("qwindowgeometry", true),
        qtOption("qwindowicon", true),
        qtOption("qwindowtitle", true),
        qtOption("session", true),
        qtOption("display", true),
        qtOption("style", true),
        qtOption("stylesheet", true),
        qtOption("reverse", false),
    };
    return table;
}

Outcome ParseArguments(const QStringList& arguments) {
    QCommandLineParser parser;
    // -platform and the other options of Qt have one dash, so no option bundles
    // single letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Kept in table order so options[i] pairs with OptionTable()[i] in the loop below.
    std::vector<QCommandLineOption> options;
    options.reserve(OptionTable().size());
    for (const OptionRow& row : OptionTable()) {
        options.emplace_back(row.names, row.description, row.valueName);
        parser.addOption(options.back());
    }

    Outcome outcome;
    const auto fail = [&outcome](const QString& message) {
        outcome.exitStatus = kUsageError;
        outcome.error = message;
        return outcome;
    };
    // Fails on an unknown option or a missing or unexpected value, before any take runs.
    if (!parser.parse(arguments)) return fail(parserError(parser));
    if (!parser.positionalArguments().isEmpty()) {
        return fail(QStringLiteral("多余的参数“%1”").arg(parser.positionalArguments().first()));
    }
    // Checked before any take, so "--help --minutes x" prints the help without a complaint; --help
    // wins over --version.
    if (parser.isSet(QStringLiteral("help"))) {
        outcome.out = helpText(QStringLiteral("fullscreen-countdown"));
        return outcome;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        outcome.out = QStringLiteral("fullscreen-countdown " FC_VERSION_STRING "\n");
        return outcome;
    }
    Options result;
    // Rows are taken in table order, not the order typed, and a complaint is prefixed with the
    // row's first name.
    for (size_t i = 0; i < options.size(); ++i) {
        const OptionRow& row = OptionTable()[i];
        if (!row.take || !parser.isSet(options[i])) continue;
        const QString complaint = row.take(parser.values(options[i]), result);
        if (!complaint.isEmpty()) {
            return fail(QStringLiteral("选项 --%1：%2").arg(row.names.first(), complaint));
        }
    }
    // Checked only after the takes, so a bad token or an unreadable token file is reported before
    // this conflict.
    if (parser.isSet(QStringLiteral("remote-token")) &&
        parser.isSet(QStringLiteral("remote-token-file"))) {
        return fail(QStringLiteral("选项 --remote-token 和 --remote-token-file 只能给一个"));
    }
    // Token and hosts are held apart in Options until here, so they can be joined to the remote
    // settings whatever the order of the rows.
    if (result.remote) {
        result.remote->token = result.remoteToken;
        result.remote->hosts = result.remoteHosts;
    } else if (!result.remoteToken.isEmpty() || !result.remoteHosts.isEmpty()) {
        return fail(QStringLiteral(
            "选项 --remote-token、--remote-token-file 和 --remote-host 需要 --remote"));
    }
    outcome.run = std::move(result);
    return outcome;
}

}  // namespace fc::cli
