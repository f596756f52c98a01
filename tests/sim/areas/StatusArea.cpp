/*
 * Answers the four commands for a terminal's status list and status switch entries, and gives
 * tests typed access to the same bytes. Both are held as raw wire blocks, so a read returns them
 * and a write stores them without conversion; text is turned into bytes when a state file is
 * loaded and back when a test asks for a status text. The form in use decides the expected size of
 * the list, so any code that changes the form must do so before it sizes or fills the list. The
 * public accessors take the lock and work on copies, while the private helpers take none.
 */
#include "StatusArea.h"

#include "SimJson.h"
#include "SimTerminal.h"
#include "areas/UserArea.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>

namespace sim {

namespace {

constexpr qsizetype kNarrowSize = 161;
constexpr qsizetype kWideSize = 321;
constexpr qsizetype kSwitchBytes = 29;

// A text in the narrow form: at most 10 bytes, whole characters only.
QByteArray NarrowBytes(const QString& text, bool utf8)
{
    QStringEncoder gbk("GBK");
    QByteArray out;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype len = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString ch = text.mid(i, len);
        const QByteArray b = utf8 ? ch.toUtf8() : QByteArray(gbk.encode(ch));
        if (out.size() + b.size() > 10)
            break;
        out += b;
        i += len;
    }
    return out;
}

// Counts UTF-16 units, so ten of them fill the 20 bytes of an entry. A shorter text gives fewer
// bytes and leaves the zeros already in the list as its end mark.
QByteArray WideBytes(const QString& text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size() && i < 10; ++i)
        PutBE(out, text[i].unicode(), 2);
    return out;
}

// "HH:MM-HH:MM", each number 0..255 (a terminal may hold any byte).
bool DayOf(const QJsonValue& v, QByteArray* four)
{
    // At most three digits a group keeps toInt from overflowing, but 256 to 999 still match and
    // are refused below. "08:30-17:00" becomes the bytes 8, 30, 17, 0.
    static const QRegularExpression re(QStringLiteral("^(\\d{1,3}):(\\d{1,3})-(\\d{1,3}):(\\d{1,3})$"));
    const QRegularExpressionMatch m = re.match(v.toString());
    if (!v.isString() || !m.hasMatch())
        return false;
    four->clear();
    for (int g = 1; g <= 4; ++g) {
        const int n = m.captured(g).toInt();
        if (n > 255)
            return false;
        four->append(char(n));
    }
    return true;
}

}  // namespace

// Takes no lock, so that accessors already holding it can call it. With ByVersion the firmware
// text is asked each time, so the form can change without setForm; a text shorter than two
// characters means wide.
bool StatusArea::narrowNow() const
{
    if (form_ != Form::ByVersion)
        return form_ == Form::Narrow;
    const QByteArray f = terminal().info().firmware();
    return f.size() >= 2 && f[1] == '1';
}

qsizetype StatusArea::listSize() const
{
    return narrowNow() ? kNarrowSize : kWideSize;
}

// A list of the wrong size belongs to the other form and is dropped, not converted. This also
// creates the first list, since list_ starts empty.
void StatusArea::fitList()
{
    if (list_.size() != listSize())
        list_ = QByteArray(listSize(), char(0));
}

void StatusArea::setForm(Form f)
{
    auto l = lock();
    // The form goes first because fitList measures the list against it.
    form_ = f;
    fitList();
}

bool StatusArea::narrow() const
{
    auto l = lock();
    return narrowNow();
}

QByteArray StatusArea::statusList() const
{
    auto l = lock();
    // Being const, this cannot call fitList; it returns the empty list that fitList would store,
    // so a test sees what a 0x70 read would send.
    return list_.size() == listSize() ? list_ : QByteArray(listSize(), char(0));
}

void StatusArea::setStatusList(const QByteArray& block)
{
    auto l = lock();
    // Any size other than 161 selects the wide form. The block is then cut or padded with zeros to
    // the size of that form, so a 100-byte block becomes a wide list with 221 zeros at its end.
    form_ = block.size() == kNarrowSize ? Form::Narrow : Form::Wide;
    list_ = block.left(listSize()).leftJustified(listSize(), char(0));
}

int StatusArea::statusCount() const
{
    return U8(statusList(), 0);
}

// Entries count from 0 here, after the count byte: entry 2 starts at byte 21 in the narrow form
// and at 41 in the wide one. The form is told from the copied block, so size and content belong
// together even if the form changes meanwhile.
QByteArray StatusArea::statusEntry(int i) const
{
    const QByteArray list = statusList();
    const qsizetype size = list.size() == kNarrowSize ? 10 : 20;
    return list.mid(1 + i * size, size);
}

QString StatusArea::statusText(int i) const
{
    const QByteArray e = statusEntry(i);
    // Only the wide form has 20-byte entries, so the length alone selects the decoding.
    if (e.size() == 20) {
        QString text;
        for (qsizetype k = 0; k + 1 < e.size(); k += 2) {
            const char16_t u = char16_t(GetBE(e, k, 2));
            if (u == 0)
                break;
            text.append(QChar(u));
        }
        return text;
    }
    // An entry that fills all 10 bytes has no closing zero and is taken whole.
    const QByteArray bytes = e.left(e.indexOf('\0') < 0 ? e.size() : e.indexOf('\0'));
    if (terminal().area<UserArea>().utf8Names())
        return QString::fromUtf8(bytes);
    QStringDecoder gbk("GBK");
    return gbk.decode(bytes);
}

QByteArray StatusArea::switchEntry(int number) const
{
    auto l = lock();
    // Entries number from 1 but the array from 0; the number is not checked here, so callers must
    // stay within 1 to 16. An entry never written is an empty array and reads as 29 zeros.
    const QByteArray& e = switches_[size_t(number - 1)];
    return e.isEmpty() ? QByteArray(kSwitchBytes, char(0)) : e;
}

void StatusArea::setSwitchEntry(int number, const QByteArray& bytes29)
{
    auto l = lock();
    switches_[size_t(number - 1)] = bytes29.left(kSwitchBytes).leftJustified(kSwitchBytes, char(0));
}

QByteArray StatusArea::answer(const Request& r, bool* known, quint8* status)
{
    const QByteArray& d = r.data;
    switch (r.command) {
    case 0x70:
        if (!d.isEmpty()) {
            *status = 1;
            return {};
        }
        // The version text may have changed the form since the last command, so the list is fitted
        // before it is sent.
        fitList();
        return list_;
    case 0x71:
        if (d.size() != listSize()) {
            *status = 1;
            return {};
        }
        list_ = d;
        return {};
    case 0x20: {
        // A request of the wrong length is turned into entry 0, so the one range check refuses it
        // as well.
        const int n = d.size() == 1 ? U8(d, 0) : 0;
        if (n < 1 || n > 16) {
            *status = 1;
            return {};
        }
        return switchEntry(n);
    }
    case 0x21: {
        const int n = d.size() == kSwitchBytes + 1 ? U8(d, 0) : 0;
        if (n < 1 || n > 16) {
            *status = 1;
            return {};
        }
        // The length check above leaves exactly 29 bytes after the entry number, so no padding is
        // needed.
        switches_[size_t(n - 1)] = d.mid(1);
        return {};
    }
    default: *known = false; return {};
    }
}

QList<StateKey> StatusArea::stateKeys() const
{
    return {
        {QStringLiteral("statusList"),
         QStringLiteral("the status list of commands 0x70 and 0x71: {\"form\": \"narrow\" (161 bytes, texts in the "
                        "terminal's text form) or \"wide\" (321 bytes, UTF-16) (default: narrow when the version's "
                        "second character is \"1\"), \"texts\": up to 16 status texts, cut to 10 bytes or 10 "
                        "characters, \"count\": the entry count 0 to 16 (default: the number of texts)}")},
        {QStringLiteral("statusSwitch"),
         QStringLiteral("status switch entries of commands 0x20 and 0x21: [{\"entry\": 1 to 16, \"status\": 0 to 255, "
                        "\"days\": up to 7 times \"HH:MM-HH:MM\", Monday first, each number 0 to 255}]")},
    };
}

// Each key is optional, and one that is absent leaves its part as it was. Within statusList, a
// missing form keeps the present one, while the list itself is rebuilt from zeros.
bool StatusArea::load(const QJsonObject& state, QString* error)
{
    if (state.contains(QLatin1String("statusList"))) {
        const QString at = QStringLiteral("statusList");
        const QJsonValue v = state.value(at);
        if (!v.isObject())
            return JsonFail(error, at, QStringLiteral("an object with \"form\", \"texts\" and \"count\""));
        const QJsonObject o = v.toObject();
        if (!JsonOnlyKeys(o, at, {QStringLiteral("form"), QStringLiteral("texts"), QStringLiteral("count")}, error))
            return false;
        Form form = form_;
        if (o.contains(QLatin1String("form"))) {
            const QString f = o.value(QLatin1String("form")).toString();
            if (f == QLatin1String("narrow"))
                form = Form::Narrow;
            else if (f == QLatin1String("wide"))
                form = Form::Wide;
            else
                return JsonFail(error, JsonPlace(at, QStringLiteral("form")), QStringLiteral("\"narrow\" or \"wide\""));
        }
        const QJsonArray texts = o.value(QLatin1String("texts")).toArray();
        // toArray gives an empty array for a value of another type, so the type is tested
        // separately.
        if ((o.contains(QLatin1String("texts")) && !o.value(QLatin1String("texts")).isArray()) || texts.size() > 16)
            return JsonFail(error, JsonPlace(at, QStringLiteral("texts")), QStringLiteral("a list of up to 16 texts"));
        // The count may differ from the number of texts: two texts with a count of 5 leave the
        // last three entries empty.
        quint64 count = quint64(texts.size());
        if (!JsonTakeUInt(o, at, QStringLiteral("count"), 16, &count, error))
            return false;
        // listSize and narrowNow depend on the form, so it is set before the list is made.
        form_ = form;
        list_ = QByteArray(listSize(), char(0));
        const bool narrowList = narrowNow();
        const bool utf8 = terminal().area<UserArea>().utf8Names();
        for (int i = 0; i < texts.size(); ++i) {
            if (!texts[i].isString())
                return JsonFail(error, QStringLiteral("%1.texts[%2]").arg(at).arg(i), QStringLiteral("a text"));
            const QByteArray b = narrowList ? NarrowBytes(texts[i].toString(), utf8) : WideBytes(texts[i].toString());
            // The replaced range is as long as the new bytes, so the list keeps its size and the
            // rest of the entry stays zero.
            list_.replace(1 + i * (narrowList ? 10 : 20), b.size(), b);
        }
        list_[0] = char(count);
    }
    if (state.contains(QLatin1String("statusSwitch"))) {
        const QString at = QStringLiteral("statusSwitch");
        const QJsonValue v = state.value(at);
        if (!v.isArray())
            return JsonFail(error, at, QStringLiteral("a list of entries"));
        const QJsonArray entries = v.toArray();
        for (int k = 0; k < entries.size(); ++k) {
            const QString place = QStringLiteral("%1[%2]").arg(at).arg(k);
            const QJsonObject e = entries[k].toObject();
            if (!entries[k].isObject())
                return JsonFail(error, place, QStringLiteral("an object with \"entry\", \"status\" and \"days\""));
            if (!JsonOnlyKeys(e, place, {QStringLiteral("entry"), QStringLiteral("status"), QStringLiteral("days")},
                              error))
                return false;
            const auto number = JsonUInt(e.value(QLatin1String("entry")), 16);
            if (!number || *number < 1)
                return JsonFail(error, JsonPlace(place, QStringLiteral("entry")), QStringLiteral("a number 1 to 16"));
            quint64 statusIndex = 0;
            if (!JsonTakeUInt(e, place, QStringLiteral("status"), 255, &statusIndex, error))
                return false;
            const QJsonArray days = e.value(QLatin1String("days")).toArray();
            if (days.size() > 7)
                return JsonFail(error, JsonPlace(place, QStringLiteral("days")), QStringLiteral("at most 7 days"));
            // Starting from zeros gives days that are left out the times 0:0 to 0:0.
            QByteArray bytes(kSwitchBytes, char(0));
            for (int d = 0; d < days.size(); ++d) {
                QByteArray four;
                if (!DayOf(days[d], &four))
                    return JsonFail(error, QStringLiteral("%1.days[%2]").arg(place).arg(d),
                                    QStringLiteral("\"HH:MM-HH:MM\", each number 0 to 255"));
                bytes.replace(4 * d, 4, four);
            }
            // The days take bytes 0 to 27, four each, so the status index is the last byte. If an
            // entry number is listed twice, the later one wins.
            bytes[28] = char(statusIndex);
            switches_[size_t(*number - 1)] = bytes;
        }
    }
    return true;
}

}  // namespace sim
