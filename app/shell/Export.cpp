// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/Export.h"

#include "engine/Export.h"
#include "engine/Format.h"

#include <QTextBoundaryFinder>

namespace tamsu::app::Export {

namespace {

struct PairedLine {
    QStringView line;
    const LineOutput* output;
};

// Lines of the text paired with the outputs, up to the shorter of the two lists.
std::vector<PairedLine> pairedLines(const SheetContent& sheet)
{
    std::vector<PairedLine> lines;
    qsizetype start = 0;
    for (const LineOutput& output : sheet.outputs) {
        if (start > sheet.text.size()) {
            break;
        }
        qsizetype end = sheet.text.indexOf(u'\n', start);
        if (end < 0) {
            end = sheet.text.size();
        }
        lines.push_back({QStringView(sheet.text).sliced(start, end - start), &output});
        start = end + 1;
    }
    return lines;
}

QString toQString(const std::optional<std::u16string>& text)
{
    return text ? QString::fromStdU16String(*text) : QString();
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

bool isBlankLine(QStringView line)
{
    for (QChar c : line) {
        if (!isBlank(c)) {
            return false;
        }
    }
    return true;
}

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
    case u'\r':
    case u'\v':
    case u'\f':
    case 0x0085:
    case 0x2028:
    case 0x2029: return true;
    default: return false;
    }
}

// A Markdown table cell: "|" would end the cell and a line break the row, so "|" is escaped
// and each line break ("\r\n" counting as one) becomes a blank.
QString markdownCell(QStringView text)
{
    QString cell;
    cell.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text[i];
        if (c == u'|') {
            cell += QStringLiteral("\\|");
        } else if (isLineBreak(c)) {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
                ++i;
            }
            cell += u' ';
        } else {
            cell += c;
        }
    }
    return cell;
}

QString joinedLines(const SheetContent& sheet, QStringView between)
{
    QStringList rows;
    for (const PairedLine& paired : pairedLines(sheet)) {
        QString row = paired.line.toString();
        if (paired.output->display) {
            row += between;
            row += QString::fromStdU16String(*paired.output->display);
        }
        rows.append(row);
    }
    return rows.join(u'\n');
}

QString table(const SheetContent& sheet, char16_t separator)
{
    std::optional<std::u16string> total;
    if (sheet.totalCopy) {
        total = sheet.totalCopy->toStdU16String();
    }
    return QString::fromStdU16String(
        exportTable(sheet.text.toStdU16String(), sheet.outputs, separator, total));
}

} // namespace

QString copyResults(const SheetContent& sheet)
{
    QStringList copies;
    for (const PairedLine& paired : pairedLines(sheet)) {
        if (paired.output->copy) {
            copies.append(QString::fromStdU16String(*paired.output->copy));
        }
    }
    return copies.join(u'\n');
}

QString copyAll(const SheetContent& sheet)
{
    return joinedLines(sheet, u" = ");
}

QString printText(const SheetContent& sheet)
{
    return joinedLines(sheet, u"\t");
}

QString copyTable(const SheetContent& sheet)
{
    return table(sheet, u'\t');
}

QString csv(const SheetContent& sheet, const QString& decimalSeparator)
{
    return table(sheet, decimalSeparator == QStringLiteral(",") ? u';' : u',');
}

QString markdown(const SheetContent& sheet, const QString& title, const QString& totalLabel)
{
    QString out = QStringLiteral("# ") + title + QStringLiteral("\n\n| | |\n|---|---:|\n");
    for (const PairedLine& paired : pairedLines(sheet)) {
        // A heading line stays out; one indented before its "#" is an ordinary line.
        if (isBlankLine(paired.line) || paired.line.startsWith(u'#')) {
            continue;
        }
        out += QStringLiteral("| ") + markdownCell(paired.line) + QStringLiteral(" | ") +
               markdownCell(toQString(paired.output->display)) + QStringLiteral(" |\n");
    }
    if (sheet.totalDisplay) {
        out += QStringLiteral("| **") + totalLabel + QStringLiteral("** | **") +
               markdownCell(*sheet.totalDisplay) + QStringLiteral("** |\n");
    }
    return out;
}

QString suggestedName(const QString& title, FileKind kind)
{
    // A "/" in the name field would be read as a folder ("Rent / month" would be saved into a
    // folder "Rent " that does not exist), so it becomes a hyphen.
    QString name = title;
    name.replace(u'/', u'-');
    QString suffix;
    switch (kind) {
    case FileKind::text: suffix = QStringLiteral(".txt"); break;
    case FileKind::markdown: suffix = QStringLiteral(".md"); break;
    case FileKind::csv: suffix = QStringLiteral(".csv"); break;
    }
    // File systems take names of up to 255 bytes. A long title (forty flags are 320 bytes) is
    // cut before the suffix, after the last whole character that fits, so that no flag, accent
    // or joined emoji is left in pieces.
    const qsizetype room = maxFileNameBytes - suffix.toUtf8().size();
    if (name.toUtf8().size() > room) {
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
        qsizetype fits = 0;
        qsizetype bytes = 0;
        for (qsizetype start = 0, end = graphemes.toNextBoundary(); end > 0;
             start = end, end = graphemes.toNextBoundary()) {
            bytes += QStringView(name).sliced(start, end - start).toUtf8().size();
            if (bytes > room) {
                break;
            }
            fits = end;
        }
        name.truncate(fits);
    }
    return name + suffix;
}

} // namespace tamsu::app::Export
