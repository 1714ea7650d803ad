#pragma once
// The one way sizes become text: 1,024-based steps of KB, MB and GB (and TB
// for drives and volumes), the value cut two places after the point. The
// callers differ only in the style they pass.

#include <QObject>
#include <QString>
#include <cmath>
#include <cstdint>

struct SizeTextStyle {
    int Digits = 4;           // significant digits of the value
    int WideDecimals = 0;     // decimals of a value that Digits cannot hold (10,000 GB and more at 4 digits)
    bool Terabytes = false;   // drives and volumes step on to TB
    bool DriveBlank = false;  // the drive list's blank after the number, kept where the cut leaves it
};

// bytes may be negative (a difference); the unit follows its magnitude.
// Header only: the application state at the bottom of the link graph uses it too.
inline QString SizeText(double bytes, const SizeTextStyle& style = {})
{
    const double kb = 1024.0, mb = kb * 1024, gb = mb * 1024, tb = gb * 1024;
    const double size = std::fabs(bytes);
    double unit = kb;
    QString name = QObject::tr(" KB");
    if (style.Terabytes && size >= tb) {
        unit = tb;
        name = QObject::tr(" TB");
    } else if (size >= gb) {
        unit = gb;
        name = QObject::tr(" GB");
    } else if (size >= mb) {
        unit = mb;
        name = QObject::tr(" MB");
    }
    const double value = bytes / unit;
    // Past what the digits hold the 'g' form turns to an exponent, and a cut
    // after its point would read as a small size: the whole number is written.
    QString text = std::fabs(value) < std::pow(10.0, style.Digits) ? QString::number(value, 'g', style.Digits)
                                                                   : QString::number(value, 'f', style.WideDecimals);
    if (style.DriveBlank) text += QLatin1Char(' ');
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    if (dot >= 0) text.truncate(dot + 3);
    return text + name;
}

// "Total 1.5 MB in 3 File(s) in 2 Folder(s)": what a scan found, as the scan
// threads and the results window all write it.
inline QString TotalsText(uint64_t bytes, uint64_t files, uint64_t folders)
{
    return QObject::tr("Total ") + SizeText(double(bytes)) + QObject::tr(" in ") + QString::number(files) +
           QObject::tr(" File(s)") + QObject::tr(" in ") + QString::number(folders) + QObject::tr(" Folder(s)");
}
