// kv_render_art TABLE ART_DIR OUT_DIR
//
// Renders the program's pictures from the SVG sources in ART_DIR. Each line of
// TABLE names one picture:
//
//   name | WIDTHxHEIGHT | source.svg | key=value | key=value ...
//
// The source is read as text and every {{key}} in it is replaced, innermost
// first, by the line's value for key, by w or h (the picture's size), by the
// entry of ART_DIR/palette.txt, or, for a key ending in ".svg", by the text of
// that file under ART_DIR. A key "= expression" is worked out: numbers, the
// names above, + - * / and brackets, so a source can place things by the
// picture's size ("{{= w/2}}"). A value holding ';' is a list: the picture is an
// animation (written as GIF) with one frame per item. Any key left unresolved
// is an error, so a typo never gives a silently wrong picture.
//
// Returns 0 when every picture was written; 1 with a message otherwise.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <cstdio>
#include <functional>
#include <map>
#include <vector>

namespace {

// Turns table lines into picture files in one pass, with main reading the palette and then the
// table before anything is drawn. Each Picture goes to RenderPicture, which picks the values for
// every frame, has Expander fill in the source text (with Arithmetic for expressions) and has
// Render rasterise the result. A name ending in ".gif" then goes through EncodeGif, LzwEncode and
// BitWriter; other names are saved as PNG. Helpers report failure by returning false, and Expander
// keeps only a reference to the palette, which must outlive it.
struct Picture {
    QString name;
    int width = 0;
    int height = 0;
    QString source;
    // Values exactly as the table gives them, trimmed but not yet split at ';' or escaped;
    // RenderPicture does both for each frame.
    QHash<QString, QString> params;
    int line = 0;
};

void Fail(const QString& message) { std::fprintf(stderr, "kv_render_art: %s\n", qPrintable(message)); }

// Leaves text untouched and prints nothing on failure, so each caller can word its own message or,
// as Lookup does, treat the file as an unresolved key.
bool ReadText(const QString& path, QString& text)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    text = QString::fromUtf8(f.readAll());
    return true;
}

// "name = value" lines; a line that starts with '#' is a comment (a colour
// value holds '#' too).
bool ReadPalette(const QString& path, QHash<QString, QString>& palette)
{
    QString text;
    if (!ReadText(path, text)) {
        Fail(path + ": cannot be read");
        return false;
    }
    for (QString line : text.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        // Only the first '=' separates, so a value may hold more of them. Position 0 is refused
        // along with -1, since the name would be empty.
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0) {
            Fail(path + ": not a \"name = value\" line: " + line);
            return false;
        }
        // A name given twice keeps its last value.
        palette.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return true;
}

bool ReadTable(const QString& path, std::vector<Picture>& pictures)
{
    QString text;
    if (!ReadText(path, text)) {
        Fail(path + ": cannot be read");
        return false;
    }
    static const QRegularExpression size(QStringLiteral("^([0-9]+)x([0-9]+)$"));
    int number = 0;
    for (const QString& raw : text.split('\n')) {
        ++number;
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        const QStringList fields = line.split('|');
        const auto where = QStringLiteral("%1:%2: ").arg(path).arg(number);
        if (fields.size() < 3) {
            Fail(where + "needs name | size | source");
            return false;
        }
        Picture p;
        p.line = number;
        p.name = fields[0].trimmed();
        // A failed match gives empty captures, which convert to 0, and so does a number too large
        // for an int. Both therefore end in the "bad size" branch below.
        const auto m = size.match(fields[1].trimmed());
        p.width = m.captured(1).toInt();
        p.height = m.captured(2).toInt();
        if (!m.hasMatch() || p.width <= 0 || p.height <= 0 || p.width > 4096 || p.height > 4096) {
            Fail(where + "bad size " + fields[1].trimmed());
            return false;
        }
        p.source = fields[2].trimmed();
        for (qsizetype i = 3; i < fields.size(); ++i) {
            const QString field = fields[i].trimmed();
            const qsizetype eq = field.indexOf('=');
            if (eq <= 0) {
                Fail(where + "not a key=value field: " + field);
                return false;
            }
            // A repeated key keeps the last value on the line. A value cannot contain '|', because
            // the line was already split there.
            p.params.insert(field.left(eq).trimmed(), field.mid(eq + 1).trimmed());
        }
        pictures.push_back(p);
    }
    return true;
}

// A small recursive-descent reader of "+ - * / ( )" over numbers and names.
class Arithmetic {
public:
    using Resolve = std::function<bool(const QString&, QString&)>;
    Arithmetic(QString text, Resolve resolve) : text_(std::move(text)), resolve_(std::move(resolve)) {}

    bool Evaluate(double& value, QString& error)
    {
        value = Sum();
        Skip();
        // Text left over after a complete sum, such as the second number in "2 3", is an error. An
        // earlier error is kept, because it explains why reading stopped.
        if (error_.isEmpty() && at_ != text_.size()) error_ = QStringLiteral("unexpected '%1'").arg(text_.mid(at_));
        error = error_;
        return error_.isEmpty();
    }

private:
    void Skip()
    {
        while (at_ < text_.size() && text_[at_].isSpace()) ++at_;
    }
    bool Take(QChar c)
    {
        Skip();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    double Sum()
    {
        // Working through the terms in a loop makes the operators group from the left: "10-3-2" is
        // 5, where recursion on the right side would give 9.
        double v = Product();
        for (;;) {
            if (Take('+')) v += Product();
            else if (Take('-')) v -= Product();
            else return v;
        }
    }
    double Product()
    {
        double v = Unary();
        for (;;) {
            if (Take('*')) {
                v *= Unary();
            } else if (Take('/')) {
                const double d = Unary();
                if (d == 0) {
                    // Returning here leaves the rest of the text unread; the recorded error makes
                    // Evaluate fail whatever its callers do with the 0.
                    error_ = QStringLiteral("division by zero");
                    return 0;
                }
                v /= d;
            } else {
                return v;
            }
        }
    }
    double Unary()
    {
        // Recursion lets signs stack and follow another operator, as in "2*-3" or "--3".
        if (Take('-')) return -Unary();
        if (Take('(')) {
            const double v = Sum();
            if (!Take(')')) error_ = QStringLiteral("missing ')'");
            return v;
        }
        Skip();
        const qsizetype start = at_;
        if (at_ < text_.size() && (text_[at_].isLetter() || text_[at_] == '_')) {
            while (at_ < text_.size() && (text_[at_].isLetterOrNumber() || text_[at_] == '_')) ++at_;
            // A name here is letters, digits and '_', not starting with a digit. A key containing
            // '-' is thus read as a subtraction, and one ending in ".svg" cannot be named in an
            // expression.
            const QString name = text_.mid(start, at_ - start);
            QString value;
            bool ok = false;
            // The value must already be a plain number. One that itself holds a {{key}} fails
            // here, because tokens inside values are expanded only when they stand in the text.
            const double v = resolve_(name, value) ? value.toDouble(&ok) : 0;
            if (!ok) error_ = QStringLiteral("'%1' is not a number").arg(name);
            return v;
        }
        while (at_ < text_.size() && (text_[at_].isDigit() || text_[at_] == '.')) ++at_;
        bool ok = false;
        const double v = text_.mid(start, at_ - start).toDouble(&ok);
        // An empty stretch also fails the conversion, which catches a missing operand such as the
        // one after "w*". The first error is kept, being nearer the cause.
        if (!ok && error_.isEmpty()) error_ = QStringLiteral("expected a number at '%1'").arg(text_.mid(start));
        return v;
    }

    QString text_;
    Resolve resolve_;
    qsizetype at_ = 0;
    QString error_;
};

class Expander {
public:
    Expander(QString artDir, const QHash<QString, QString>& palette) : artDir_(std::move(artDir)), palette_(palette) {}

    // Returns false, with a message, when a key cannot be resolved.
    bool Expand(QString& text, const QHash<QString, QString>& values, QString& error) const
    {
        static const QRegularExpression token(QStringLiteral("\\{\\{([^{}]*)\\}\\}"));
        // Bounded: includes may hold tokens, but never enough to loop forever.
        for (int pass = 0; pass < 64; ++pass) {
            QString out;
            qsizetype last = 0;
            bool any = false;
            auto it = token.globalMatch(text);
            while (it.hasNext()) {
                const auto m = it.next();
                const QString key = m.captured(1).trimmed();
                QString value;
                if (key.startsWith('=')) {
                    Arithmetic sum(key.mid(1),
                                   [&](const QString& name, QString& v) { return Lookup(name, values, v); });
                    double result = 0;
                    if (!sum.Evaluate(result, error)) {
                        error = QStringLiteral("{{%1}}: %2").arg(key, error);
                        return false;
                    }
                    // Six significant digits are kept, so 100/3 is written as 33.3333.
                    value = QString::number(result, 'g', 6);
                } else if (!Lookup(key, values, value)) {
                    error = QStringLiteral("unknown key {{%1}}").arg(m.captured(1));
                    return false;
                }
                out += QStringView(text).mid(last, m.capturedStart() - last);
                out += value;
                last = m.capturedEnd();
                any = true;
            }
            if (!any) return true;
            out += QStringView(text).mid(last);
            text = out;
        }
        error = QStringLiteral("keys nest too deep");
        return false;
    }

private:
    // The order sets precedence: a picture's own value hides a palette entry of the same name, and
    // a file is tried last. Palette values and file text are returned unescaped, so they may carry
    // markup and further tokens.
    bool Lookup(const QString& key, const QHash<QString, QString>& values, QString& value) const
    {
        if (auto it = values.find(key); it != values.end()) {
            value = *it;
            return true;
        }
        if (auto it = palette_.find(key); it != palette_.end()) {
            value = *it;
            return true;
        }
        // A key containing ".." never reaches the file read and is reported as unknown, like a
        // missing file.
        if (key.endsWith(QLatin1String(".svg")) && !key.contains(QLatin1String(".."))) {
            if (ReadText(artDir_ + '/' + key, value)) return true;
        }
        return false;
    }

    QString artDir_;
    const QHash<QString, QString>& palette_;
};

// Text put into the SVG from the table is XML-escaped, so a label such as
// "Photo, Audio & Video" is drawn as written.
QString EscapeXml(const QString& s)
{
    QString out = s;
    // Ampersands go first; otherwise the '&' of a fresh "&lt;" would be escaped again into
    // "&amp;lt;".
    out.replace('&', QLatin1String("&amp;"));
    out.replace('<', QLatin1String("&lt;"));
    out.replace('>', QLatin1String("&gt;"));
    out.replace('"', QLatin1String("&quot;"));
    return out;
}

bool Render(const QByteArray& svg, int width, int height, QImage& image, QString& error)
{
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) {
        error = QStringLiteral("the expanded SVG does not parse");
        return false;
    }
    image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so whatever the drawing leaves uncovered must be
    // cleared first.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The drawing is stretched to the whole rectangle, so a source with other proportions than the
    // picture comes out distorted.
    renderer.render(&painter, QRectF(0, 0, width, height));
    // The painter must let go of the image before the next line replaces it.
    painter.end();
    image = image.convertToFormat(QImage::Format_ARGB32);
    return true;
}

// --- GIF writing (Qt reads GIF but does not write it) ---

class BitWriter {
public:
    void Put(unsigned code, int bits)
    {
        acc_ |= static_cast<uint32_t>(code) << count_;
        count_ += bits;
        while (count_ >= 8) {
            bytes_.push_back(static_cast<char>(acc_ & 0xFF));
            acc_ >>= 8;
            count_ -= 8;
        }
    }
    QByteArray Finish()
    {
        // The last partial byte is padded with zero bits. Nothing is reset, so this is called
        // once, at the end.
        if (count_ > 0) bytes_.push_back(static_cast<char>(acc_ & 0xFF));
        return bytes_;
    }

private:
    QByteArray bytes_;
    uint32_t acc_ = 0;
    int count_ = 0;
};

// LZW-codes 8-bit indices as the GIF image data stream wants them.
QByteArray LzwEncode(const std::vector<uint8_t>& indices)
{
    constexpr int kMinBits = 8;
    constexpr unsigned kClear = 1u << kMinBits;
    constexpr unsigned kEnd = kClear + 1;
    BitWriter out;
    std::map<std::pair<unsigned, uint8_t>, unsigned> table;
    unsigned next = kEnd + 1;
    int bits = kMinBits + 1;
    out.Put(kClear, bits);
    if (indices.empty()) {
        out.Put(kEnd, bits);
        return out.Finish();
    }
    // The prefix is the code for the longest run matched so far. Indices 7, 7, 7 give clear, 7,
    // 258, end: the first pair is stored as 258 and matched at once by the next pixel.
    unsigned prefix = indices[0];
    for (size_t i = 1; i < indices.size(); ++i) {
        const uint8_t c = indices[i];
        const auto it = table.find({prefix, c});
        if (it != table.end()) {
            prefix = it->second;
            continue;
        }
        out.Put(prefix, bits);
        if (next < 4096) {
            table[{prefix, c}] = next++;
            // The decoder widens one code later than the encoder adds it.
            if (next > (1u << bits) && bits < 12) ++bits;
        } else {
            // Codes cannot exceed 12 bits, so a full table is dropped. The clear code must go out
            // at the old width, before the reset, because the decoder is still reading at that
            // width.
            out.Put(kClear, bits);
            table.clear();
            next = kEnd + 1;
            bits = kMinBits + 1;
        }
        prefix = c;
    }
    out.Put(prefix, bits);
    out.Put(kEnd, bits);
    return out.Finish();
}

void PutLe16(QByteArray& b, int v)
{
    b.push_back(static_cast<char>(v & 0xFF));
    b.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// Frames are opaque; one shared palette taken from the frames' colours,
// reduced by Qt when they hold more than 256.
QByteArray EncodeGif(const std::vector<QImage>& frames, int delayCs)
{
    const int w = frames[0].width();
    const int h = frames[0].height();
    // One strip of every frame, so a single colour table fits all of them.
    QImage strip(w, h * static_cast<int>(frames.size()), QImage::Format_RGB32);
    {
        QPainter p(&strip);
        for (size_t i = 0; i < frames.size(); ++i) p.drawImage(0, h * static_cast<int>(i), frames[i]);
    }
    const QImage indexed = strip.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
    QList<QRgb> colours = indexed.colorTable();
    // The header announces 256 entries, so exactly 768 colour bytes must follow even when the
    // frames use fewer colours.
    colours.resize(256, qRgb(0, 0, 0));

    QByteArray gif("GIF89a");
    PutLe16(gif, w);
    PutLe16(gif, h);
    gif.push_back(static_cast<char>(0xF7));  // global table of 256 colours
    gif.push_back('\0');
    gif.push_back('\0');
    for (QRgb c : colours) {
        gif.push_back(static_cast<char>(qRed(c)));
        gif.push_back(static_cast<char>(qGreen(c)));
        gif.push_back(static_cast<char>(qBlue(c)));
    }
    // Loop for ever.
    gif.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (size_t f = 0; f < frames.size(); ++f) {
        // The explicit lengths here and below are needed because these literals hold zero bytes,
        // where an ordinary C string would end.
        gif.append("\x21\xF9\x04\x00", 4);
        PutLe16(gif, delayCs);
        gif.append("\x00\x00", 2);
        gif.push_back(',');
        PutLe16(gif, 0);
        PutLe16(gif, 0);
        PutLe16(gif, w);
        PutLe16(gif, h);
        gif.push_back('\0');
        // The minimum code size, which must agree with kMinBits in LzwEncode.
        gif.push_back(static_cast<char>(8));
        std::vector<uint8_t> indices;
        indices.reserve(static_cast<size_t>(w) * static_cast<size_t>(h));
        for (int y = 0; y < h; ++y) {
            // Frames lie below one another in the strip: with h = 100, row 5 of frame 2 is strip
            // row 205. Only w bytes are taken, as QImage may pad its rows.
            const uchar* row = indexed.constScanLine(h * static_cast<int>(f) + y);
            indices.insert(indices.end(), row, row + w);
        }
        const QByteArray data = LzwEncode(indices);
        // GIF data comes in blocks of at most 255 bytes, each led by its length: 600 bytes become
        // 255, 255 and 90. The zero byte after the loop ends the chain.
        for (qsizetype at = 0; at < data.size(); at += 255) {
            const qsizetype n = std::min<qsizetype>(255, data.size() - at);
            gif.push_back(static_cast<char>(n));
            gif.append(data.constData() + at, n);
        }
        gif.push_back('\0');
    }
    gif.push_back(';');
    return gif;
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    // A picture name may include folders. A failure to create them is not checked here, as opening
    // the file then fails.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

bool RenderPicture(const Picture& p, const QString& artDir, const Expander& expander, const QString& outDir)
{
    const auto where = QStringLiteral("line %1 (%2): ").arg(p.line).arg(p.name);
    QString source;
    if (!ReadText(artDir + '/' + p.source, source)) {
        Fail(where + p.source + " cannot be read");
        return false;
    }
    int frames = 1;
    // The longest list sets the number of frames; shorter ones start over. Lists of 3 and 2 items
    // make 3 frames, the last using items 2 and 0, and a single value serves every frame.
    for (const QString& v : p.params) frames = std::max(frames, static_cast<int>(v.count(';')) + 1);

    std::vector<QImage> images;
    for (int f = 0; f < frames; ++f) {
        QHash<QString, QString> values;
        for (auto it = p.params.begin(); it != p.params.end(); ++it) {
            // Splitting comes before escaping, because entities such as "&amp;" contain ';'
            // themselves. An empty value still yields one item, so the remainder below never
            // divides by zero.
            const QStringList items = it.value().split(';');
            values.insert(it.key(), EscapeXml(items[f % items.size()].trimmed()));
        }
        // Set after the table's values, so a line cannot override the picture's real size.
        values.insert(QStringLiteral("w"), QString::number(p.width));
        values.insert(QStringLiteral("h"), QString::number(p.height));
        QString text = source;
        QString error;
        QImage image;
        // Render runs only on fully expanded text, and error comes from whichever step failed.
        if (!expander.Expand(text, values, error) || !Render(text.toUtf8(), p.width, p.height, image, error)) {
            Fail(where + error);
            return false;
        }
        images.push_back(image);
    }

    const QString out = outDir + '/' + p.name;
    if (p.name.endsWith(QLatin1String(".gif"))) {
        // The delay is in hundredths of a second and is read straight from the table, without
        // expansion. Text that is not a whole number converts to 0 and so falls back to 10.
        const int delay = p.params.value(QStringLiteral("delay"), QStringLiteral("10")).toInt();
        if (!WriteFile(out, EncodeGif(images, delay > 0 ? delay : 10))) {
            Fail(where + "cannot write " + out);
            return false;
        }
        return true;
    }
    if (frames != 1) {
        Fail(where + "only a .gif picture may have frames");
        return false;
    }
    QDir().mkpath(QFileInfo(out).path());
    if (!images[0].save(out, "PNG")) {
        Fail(where + "cannot write " + out);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // Text needs a font database, which needs a GUI application; none of it
    // needs a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Must exist before any text is drawn, and stays alive until main returns.
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        Fail(QStringLiteral("usage: kv_render_art TABLE ART_DIR OUT_DIR"));
        return 1;
    }
    const QString artDir = args[2];
    QHash<QString, QString> palette;
    std::vector<Picture> pictures;
    // The palette is read first and its file must exist, though it may be empty. Any bad line in
    // either file stops the run before a picture is written.
    if (!ReadPalette(artDir + QStringLiteral("/palette.txt"), palette) || !ReadTable(args[1], pictures)) return 1;
    const Expander expander(artDir, palette);
    bool ok = true;
    // The call stands before "&& ok" so that later pictures are still tried after a failure, and
    // one run reports every bad line.
    for (const Picture& p : pictures) ok = RenderPicture(p, artDir, expander, args[3]) && ok;
    return ok ? 0 : 1;
}
